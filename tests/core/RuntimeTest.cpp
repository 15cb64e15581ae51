#include "sim/PlateMaterials.h"
#include "sim/Runtime.h"
#include "sim/Xorshift32.h"
#include "support/SessionSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <vector>

using tessel::Runtime;
using tessel::Settings;
using testing_support::sessionSettings;

namespace
{
constexpr double dt = 1.0 / 48000.0;

struct Impact
{
    long long sample;
    int note;
    double decay;
    int steps;
};

bool operator== (const Impact& a, const Impact& b)
{
    return a.sample == b.sample && a.note == b.note && a.decay == b.decay && a.steps == b.steps;
}

void PrintTo (const Impact& i, std::ostream* os)
{
    *os << "{" << i.sample << ", " << i.note << ", " << i.decay << ", " << i.steps << "}";
}


// Steps `samples` times from sample index `first`, collecting the reported impacts.
std::vector<Impact> run (Runtime& rt, const Settings& s, long long samples, long long first = 0)
{
    std::vector<Impact> impacts;
    for (long long i = first; i < first + samples; ++i)
        if (rt.step (dt, s, false, false))
            impacts.push_back ({ i, rt.impactNote, rt.impactDecay, rt.impactSteps });
    return impacts;
}

// Steps until the next impact; returns its sample offset, or -1.
long long untilImpact (Runtime& rt, const Settings& s, long long limit = 48000 * 60)
{
    for (long long i = 0; i < limit; ++i)
        if (rt.step (dt, s, false, false))
            return i;
    return -1;
}

int voicesIn (const Runtime& rt, int state)
{
    int count = 0;
    for (int i = 0; i < rt.engine.stepCount; ++i)
        count += rt.voices[static_cast<size_t> (i)].state == state ? 1 : 0;
    return count;
}

// Puts voice i just above the plate, falling, so that it lands in the next step.
void aboutToLand (Runtime& rt, int i, int note, double lateral)
{
    auto& v = rt.voices[static_cast<size_t> (i)];
    v.state = Runtime::stateFlying;
    v.event = { note, 2, i, 2 };
    v.stepSeconds = 0.5;
    v.flight.airborne = true;
    v.flight.weight = 2;
    v.flight.depth = 1.0 - 1e-6;
    v.flight.fallSpeed = 3.0;
    v.flight.lateral = lateral;
}
} // namespace

TEST (Runtime, IsAPlainValueTypeWithoutHeapState)
{
    EXPECT_TRUE (std::is_trivially_copyable_v<Runtime>);
}

TEST (Runtime, ConstructionResetsFromTheSeed)
{
    const Runtime rt;
    EXPECT_EQ (rt.clock.state, 0x6c8e9cf5u);
    EXPECT_EQ (rt.clock.burst, 0);
    EXPECT_EQ (rt.impactRng, 0xb5297a4du);
    EXPECT_EQ (rt.impactNote, 48);
    EXPECT_EQ (rt.impactSteps, 0);
    EXPECT_EQ (rt.impactDecay, 0.0);
    EXPECT_EQ (rt.engine.stepCount, 8);
    EXPECT_EQ (rt.engine.octaves, 2);
    EXPECT_EQ (rt.tank.particles[9].x, 122.0);
    for (const auto& v : rt.voices)
    {
        EXPECT_EQ (v.state, 0);
        EXPECT_FALSE (v.flight.airborne);
        EXPECT_EQ (v.flight.weight, 1);
        EXPECT_EQ (v.event, (tessel::NoteEvent { 48, 1, 0, 1 }));
        EXPECT_EQ (v.stepSeconds, 0.125);
    }
}

TEST (Runtime, ResetKeepsTheLastImpactAndTheVoicesEvents)
{
    const Settings s = sessionSettings();
    Runtime rt;
    rt.configure (s);
    ASSERT_GE (untilImpact (rt, s), 0);
    run (rt, s, 48000);
    const int note = rt.impactNote;
    const auto events = rt.voices;

    rt.reset();
    rt.reset();
    EXPECT_EQ (rt.impactNote, note);
    EXPECT_EQ (rt.landedCount, 0);
    EXPECT_EQ (rt.untilRelease, 0.0);
    EXPECT_EQ (rt.tank.time, 0.0);
    EXPECT_EQ (rt.engine.cursor, 0);
    for (size_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ (rt.voices[i].state, 0);
        EXPECT_EQ (rt.voices[i].flight.depth, 0.0);
        EXPECT_EQ (rt.voices[i].event, events[i].event);
        EXPECT_EQ (rt.voices[i].stepSeconds, events[i].stepSeconds);
        EXPECT_EQ (rt.voices[i].flight.weight, events[i].flight.weight);
    }
}

TEST (Runtime, FirstConfigureRebuildsThePatternLaterOnesOnlyOnChange)
{
    Runtime rt;
    const Settings s = sessionSettings();
    EXPECT_TRUE (rt.configure (s));
    EXPECT_EQ (rt.engine.octaves, 1);
    EXPECT_FALSE (rt.configure (s));

    const Settings warm = sessionSettings (2);
    EXPECT_TRUE (rt.configure (warm));
    EXPECT_EQ (rt.engine.transpose, 2);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_GE (rt.engine.steps[static_cast<size_t> (i)].note, 50);
        EXPECT_LE (rt.engine.steps[static_cast<size_t> (i)].note, 50 + 12 + 9);
    }
}

TEST (Runtime, ConfigureClampsThePatternParameters)
{
    const struct { int stepCount, transpose, scale, octaves; int expected[4]; } cases[] = {
        { 0, -3, -1, 0, { 1, 0, 0, 1 } },
        { 40, 20, 9, 7, { 16, 11, 5, 4 } },
        { 5, 7, 3, 2, { 5, 7, 3, 2 } },
    };
    for (const auto& c : cases)
    {
        Runtime rt;
        Settings s = sessionSettings();
        s.stepCount = c.stepCount;
        s.transpose = c.transpose;
        s.scale = c.scale;
        s.octaves = c.octaves;
        rt.configure (s);
        EXPECT_EQ (rt.engine.stepCount, c.expected[0]);
        EXPECT_EQ (rt.engine.transpose, c.expected[1]);
        EXPECT_EQ (rt.engine.scale, c.expected[2]);
        EXPECT_EQ (rt.engine.octaves, c.expected[3]);
        EXPECT_FALSE (rt.configure (s)) << "clamped values compare as unchanged";
    }
}

TEST (Runtime, LoopModeChangeOnlyClearsThePendingEvent)
{
    const Settings s = sessionSettings();
    Runtime rt;
    rt.configure (s);
    run (rt, s, 48000 * 5);
    rt.pending = true;
    const Runtime before = rt;

    const struct { int loopMode, length; } modes[] = { { 1, 8 }, { 7, 16 }, { -2, 16 }, { 0, 0 } };
    for (const auto& m : modes)
    {
        Settings looped = s;
        looped.loopMode = m.loopMode;
        rt.pending = true;
        EXPECT_FALSE (rt.configure (looped));
        EXPECT_EQ (rt.engine.loopLength, m.length) << m.loopMode;
        EXPECT_EQ (rt.pending, m.length == 16 && m.loopMode == -2) << m.loopMode;
    }
    EXPECT_EQ (rt.untilRelease, before.untilRelease);
    EXPECT_EQ (rt.tank.time, before.tank.time);
    EXPECT_EQ (rt.engine.rng, before.engine.rng);
    EXPECT_EQ (rt.engine.cursor, before.engine.cursor);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ (rt.voices[i].state, before.voices[i].state);
}

TEST (Runtime, FirstCallReleasesTheFirstGrain)
{
    const Settings s = sessionSettings();
    Runtime rt;
    rt.configure (s);

    tessel::Engine reference (1);
    reference.octaves = 1;
    reference.reseed (1);
    const auto unmutated = reference.steps;
    const tessel::NoteEvent expected = reference.next (2, 0.02f, false);
    // The very first mutation draw of the session already mutates the called step.
    EXPECT_NE (reference.steps[static_cast<size_t> (expected.step)].note,
               unmutated[static_cast<size_t> (expected.step)].note);

    EXPECT_FALSE (rt.step (dt, s, false, false));
    const auto& voice = rt.voices[static_cast<size_t> (expected.step)];
    EXPECT_EQ (voice.state, Runtime::stateCalled);
    EXPECT_EQ (voice.event, expected);
    EXPECT_EQ (voice.stepSeconds, 15.0 / 36.0 * 2);
    EXPECT_EQ (voicesIn (rt, Runtime::stateCalled), 1);
    EXPECT_FALSE (rt.pending);
    EXPECT_EQ (rt.untilRelease, 0.0 - dt / (15.0 / 36.0 * 2) + 4.0);
}

TEST (Runtime, ReleasesFollowEveryFourStepsOfFiveSixthsOfASecond)
{
    const Settings s = sessionSettings();
    Runtime rt;
    rt.configure (s);
    std::vector<long long> releases;
    for (long long i = 0; i < 48000 * 21; ++i)
    {
        const double before = rt.untilRelease;
        rt.step (dt, s, false, false);
        if (rt.untilRelease > before)
            releases.push_back (i);
    }
    ASSERT_EQ (releases.size(), 7u);
    EXPECT_EQ (releases[0], 0);
    for (size_t k = 1; k < releases.size(); ++k)
        EXPECT_NEAR (static_cast<double> (releases[k] - releases[k - 1]), 160000.0, 1.0) << k;
}

TEST (Runtime, StillWaterOpensWithTheReferenceTimeline)
{
    const Settings s = sessionSettings (0);
    Runtime rt;
    rt.configure (s);
    const std::vector<Impact> impacts = run (rt, s, 48000 * 31);
    const std::vector<Impact> expected = {
        { 40236, 69, 14.249999821186066, 18 },   { 206031, 60, 1.5833333134651184, 2 },
        { 350292, 50, 17.416666448116306, 22 },  { 515115, 62, 11.083333194255831, 14 },
        { 667567, 48, 23.749999701976776, 30 },  { 852184, 64, 3.1666666269302368, 4 },
        { 989958, 67, 20.583333075046539, 26 },  { 1145222, 55, 12.666666507720947, 16 },
        { 1337031, 60, 1.5833333134651184, 2 },  { 1469315, 62, 11.083333194255831, 14 },
    };
    EXPECT_EQ (impacts, expected);
}

TEST (Runtime, ReportedGrainGoesBackToTheTankWithoutBounce)
{
    const Settings s = sessionSettings();
    Runtime rt;
    rt.configure (s);
    const uint32_t rngBefore = rt.impactRng;
    ASSERT_GE (untilImpact (rt, s), 0);

    int reported = -1;
    for (int i = 0; i < 8; ++i)
        if (rt.voices[static_cast<size_t> (i)].event.note == rt.impactNote && rt.voices[static_cast<size_t> (i)].bounces == 0
            && rt.tank.particles[static_cast<size_t> (i)].vy == 0.0)
            reported = i;
    ASSERT_GE (reported, 0);
    const auto& voice = rt.voices[static_cast<size_t> (reported)];
    const auto& grain = rt.tank.particles[static_cast<size_t> (reported)];
    EXPECT_EQ (voice.state, Runtime::stateIdle);
    EXPECT_FALSE (voice.flight.airborne);
    EXPECT_EQ (voice.flight.depth, 0.0);
    EXPECT_EQ (grain.x, 103.0 + 22 * (reported % 8));
    EXPECT_EQ (grain.y, 74.0 + tessel::Tank::radius (grain.weight));
    EXPECT_EQ (rt.impactRng, tessel::xorshift32 (rngBefore));
    EXPECT_EQ (rt.engine.historyCount, 1);
    EXPECT_EQ (rt.engine.history[0], voice.event);
    EXPECT_EQ (rt.impactSteps, voice.event.length);
    EXPECT_EQ (rt.impactDecay, voice.stepSeconds * voice.event.length * 0.95f);
}

TEST (Runtime, TwoLandingsInOneCallAreReportedInIndexOrder)
{
    Settings s = sessionSettings();
    Runtime rt;
    rt.configure (s);
    aboutToLand (rt, 5, 60, 0.8);
    aboutToLand (rt, 2, 52, -0.8);

    // A manual clock without pulses calls no grain, so only the two landings happen.
    ASSERT_TRUE (rt.step (dt, s, true, false));
    EXPECT_EQ (rt.impactNote, 52);
    EXPECT_EQ (rt.voices[2].state, Runtime::stateIdle);
    EXPECT_EQ (rt.voices[5].state, Runtime::stateLanded);
    EXPECT_EQ (rt.landedCount, 1);
    EXPECT_EQ (rt.impactGap, 0.002);

    int calls = 0;
    while (! rt.step (dt, s, true, false))
        ++calls;
    EXPECT_EQ (rt.impactNote, 60);
    EXPECT_NEAR (calls + 1, 96, 1);
    EXPECT_EQ (rt.landedCount, 0);
}

TEST (Runtime, ImpactDecayIsNeverBelowTwoMilliseconds)
{
    for (float decay : { 0.0f, -3.0f, 1e-9f })
    {
        Settings s = sessionSettings();
        s.decay = decay;
        Runtime rt;
        rt.configure (s);
        ASSERT_GE (untilImpact (rt, s), 0);
        EXPECT_EQ (rt.impactDecay, 0.002) << decay;
    }
}

TEST (Runtime, BusyVoiceKeepsTheEventPending)
{
    const Settings s = sessionSettings();
    Runtime rt;
    rt.configure (s);
    for (int i = 0; i < 8; ++i)
        rt.voices[static_cast<size_t> (i)].state = Runtime::stateCalled;

    rt.step (dt, s, false, false);
    ASSERT_TRUE (rt.pending);
    const tessel::NoteEvent waiting = rt.pendingEvent;
    const int cursor = rt.engine.cursor;
    const uint32_t rng = rt.engine.rng;
    EXPECT_NEAR (rt.untilRelease, 4.0, 1e-3);

    rt.untilRelease = 0.0;
    rt.step (dt, s, false, false);
    EXPECT_TRUE (rt.pending);
    EXPECT_EQ (rt.pendingEvent, waiting);
    EXPECT_EQ (rt.engine.cursor, cursor);
    EXPECT_EQ (rt.engine.rng, rng);

    auto& voice = rt.voices[static_cast<size_t> (waiting.step)];
    voice.state = Runtime::stateIdle;
    rt.untilRelease = 0.0;
    rt.step (dt, s, false, false);
    EXPECT_FALSE (rt.pending);
    EXPECT_EQ (voice.state, Runtime::stateCalled);
    EXPECT_EQ (voice.event, waiting);
    EXPECT_EQ (rt.engine.cursor, cursor);
}

TEST (Runtime, ManualClockAdvancesOnlyOnPulses)
{
    Settings s = sessionSettings();
    Runtime rt;
    rt.configure (s);
    rt.step (dt, s, true, false);
    EXPECT_EQ (voicesIn (rt, Runtime::stateCalled), 0);
    EXPECT_EQ (rt.untilRelease, 0.0);

    // Division 1: a pulse is half a step, so a release every eight pulses; the first
    // pulse overshoots the first release by half a step.
    std::vector<int> releasePulses;
    for (int pulse = 0; pulse < 20; ++pulse)
    {
        const double before = rt.untilRelease;
        rt.step (dt, s, true, true);
        for (int k = 0; k < 99; ++k)
            rt.step (dt, s, true, false);
        if (rt.untilRelease > before)
            releasePulses.push_back (pulse);
    }
    EXPECT_EQ (releasePulses, (std::vector<int> { 0, 7, 15 }));

    s.division = 0;
    rt.reset();
    rt.step (dt, s, true, true);
    EXPECT_EQ (rt.untilRelease, 3.0);
}

TEST (Runtime, DroppingScatterCutsABurstAndALongRest)
{
    Settings s = sessionSettings();
    Runtime rt;
    rt.configure (s);
    rt.step (dt, s, false, false);

    s.scatter = 1.0f;
    rt.step (dt, s, false, false);
    rt.clock.burst = 3;
    rt.untilRelease = 10.0;
    s.scatter = 0.0f;
    rt.step (dt, s, false, false);
    EXPECT_EQ (rt.clock.burst, 0);
    EXPECT_EQ (rt.untilRelease, 4.0 - dt / (15.0 / 36.0 * 2));

    rt.untilRelease = 10.0;
    rt.step (dt, s, false, false);
    EXPECT_EQ (rt.untilRelease, 10.0 - dt / (15.0 / 36.0 * 2)) << "only the drop itself cuts the wait";
}

TEST (Runtime, ScatterReleasesInBurstsAndRests)
{
    Settings s = sessionSettings();
    s.scatter = 1.0f;
    Runtime rt;
    rt.configure (s);
    const double progress = dt / (15.0 / 36.0 * 2);
    std::vector<double> waits;
    for (long long i = 0; i < 48000 * 60; ++i)
    {
        const double before = rt.untilRelease - progress;
        rt.step (dt, s, false, false);
        if (rt.untilRelease > before)
            waits.push_back (rt.untilRelease - before);
    }
    ASSERT_GT (waits.size(), 10u);
    bool sawBurst = false, sawRest = false;
    for (double w : waits)
    {
        EXPECT_NEAR (std::round (w * 2) / 2, w, 1e-9);
        sawBurst = sawBurst || w < 1.01;
        sawRest = sawRest || w > 7.99;
    }
    EXPECT_TRUE (sawBurst);
    EXPECT_TRUE (sawRest);
}

TEST (Runtime, BouncingGrainIsReportedAgainUntilItComesToRest)
{
    Settings s = sessionSettings();
    s.bounce = 1.0f;
    s.material = tessel::PLASTIC;
    Runtime rt;
    rt.configure (s);
    ASSERT_GE (untilImpact (rt, s), 0);
    const int note = rt.impactNote;
    int voice = -1;
    for (int i = 0; i < 8; ++i)
        if (rt.voices[static_cast<size_t> (i)].bounces == 1)
            voice = i;
    ASSERT_GE (voice, 0);
    const auto& v = rt.voices[static_cast<size_t> (voice)];
    EXPECT_EQ (v.state, Runtime::stateFlying);
    EXPECT_TRUE (v.flight.airborne);
    EXPECT_LT (v.flight.fallSpeed, 0.0);
    EXPECT_EQ (v.flight.depth, 1.0);

    // Each hop is lower and shorter than the one before, until the grain stays down.
    std::vector<long long> gaps;
    while (v.state != Runtime::stateIdle)
    {
        const long long gap = untilImpact (rt, s);
        ASSERT_GE (gap, 0);
        ASSERT_EQ (rt.impactNote, note);
        gaps.push_back (gap);
    }
    ASSERT_GE (gaps.size(), 3u);
    for (size_t k = 1; k < gaps.size(); ++k)
        EXPECT_LT (gaps[k], gaps[k - 1]) << k;
    EXPECT_GE (gaps.back(), static_cast<long long> (0.02 * 48000) - 1);
}

TEST (Runtime, SlowAfterBounceStretchesTheHops)
{
    long long hop[2] = {};
    for (bool slow : { false, true })
    {
        Settings s = sessionSettings();
        s.bounce = 1.0f;
        s.material = tessel::RUBBER;
        s.slowAfterBounce = slow;
        Runtime rt;
        rt.configure (s);
        ASSERT_GE (untilImpact (rt, s), 0);
        hop[slow ? 1 : 0] = untilImpact (rt, s);
    }
    EXPECT_NEAR (static_cast<double> (hop[1]) / static_cast<double> (hop[0]), 4.0, 0.01);
}

TEST (Runtime, GrainThatBouncedTooOftenGoesBackToTheTank)
{
    for (int bounces : { 127, 128 })
    {
        Settings s = sessionSettings();
        s.bounce = 1.0f;
        s.material = tessel::RUBBER;
        Runtime rt;
        rt.configure (s);
        aboutToLand (rt, 3, 55, 0.0);
        rt.voices[3].bounces = bounces;
        const uint32_t rng = rt.impactRng;
        ASSERT_TRUE (rt.step (dt, s, true, false));
        EXPECT_EQ (rt.impactRng, tessel::xorshift32 (rng));
        EXPECT_EQ (rt.voices[3].state, bounces == 127 ? Runtime::stateFlying : Runtime::stateIdle) << bounces;
        // A failed attempt leaves the count as it was until the voice is called again.
        EXPECT_EQ (rt.voices[3].bounces, 128) << bounces;
    }
}

TEST (Runtime, LoopModeReplaysTheCapturedEvents)
{
    Settings s = sessionSettings();
    s.loopMode = 1;
    Runtime rt;
    rt.configure (s);
    int impacts = 0;
    while (rt.engine.loopCount == 0 && impacts < 20)
        if (untilImpact (rt, s) >= 0)
            ++impacts;
    ASSERT_EQ (impacts, 8);
    EXPECT_EQ (rt.engine.loopCount, 8);
    const auto loop = rt.engine.loop;
    const uint32_t rng = rt.engine.rng;

    // From now on every release takes the next loop entry, and nothing is remembered.
    std::vector<tessel::NoteEvent> called;
    for (long long i = 0; i < 48000 * 60; ++i)
    {
        const double before = rt.untilRelease;
        rt.step (dt, s, false, false);
        if (rt.untilRelease > before && ! rt.pending)
            called.push_back (rt.voices[static_cast<size_t> (rt.pendingEvent.step)].event);
    }
    EXPECT_EQ (rt.engine.rng, rng);
    EXPECT_EQ (rt.engine.historyCount, 8);
    ASSERT_GE (called.size(), 10u);
    for (size_t k = 1; k < called.size(); ++k)
    {
        size_t a = 0, b = 0;
        for (size_t j = 0; j < 8; ++j)
        {
            if (loop[j] == called[k - 1])
                a = j;
            if (loop[j] == called[k])
                b = j;
        }
        EXPECT_EQ (b, (a + 1) % 8) << k;
    }
}

TEST (Runtime, SameSettingsGiveTheSameImpactsEveryRun)
{
    std::vector<Impact> stillWater;
    for (int transpose : { 0, 2, 5 })
    {
        SCOPED_TRACE (transpose);
        const Settings s = sessionSettings (transpose);
        Runtime fresh;
        fresh.configure (s);

        // A runtime that has played another sound first, then switched: the switch
        // rebuilds the pattern and resets, so nothing of the earlier run may remain.
        Runtime used;
        const Settings other = sessionSettings (transpose == 0 ? 5 : 0);
        used.configure (other);
        run (used, other, 48000 * 20);
        ASSERT_TRUE (used.configure (s));

        std::vector<Impact> impacts;
        for (long long i = 0; i < 48000 * 120; ++i)
        {
            const bool a = fresh.step (dt, s, false, false);
            const bool b = used.step (dt, s, false, false);
            ASSERT_EQ (a, b) << i;
            if (a)
            {
                ASSERT_EQ (fresh.impactNote, used.impactNote) << i;
                ASSERT_EQ (fresh.impactDecay, used.impactDecay) << i;
                impacts.push_back ({ i, fresh.impactNote, fresh.impactDecay, fresh.impactSteps });
            }
        }
        ASSERT_EQ (impacts.size(), 36u);

        if (transpose == 0)
        {
            // Late impacts, where any change of rounding would long have shown.
            const std::vector<Impact> late = {
                { 4666767, 48, 23.749999701976776, 30 }, { 4820515, 62, 11.083333194255831, 14 },
                { 4978092, 50, 17.416666448116306, 22 }, { 5152584, 64, 3.1666666269302368, 4 },
                { 5306915, 62, 11.083333194255831, 14 }, { 5462758, 67, 20.583333075046539, 26 },
                { 5618292, 50, 17.416666448116306, 22 },
            };
            EXPECT_EQ (std::vector<Impact> (impacts.begin() + 29, impacts.end()), late);
            stillWater = impacts;
            continue;
        }

        // Physics never sees the notes' pitch, only their weights and scale degrees, so
        // a transposed sound keeps every impact time and shifts every note.
        for (size_t k = 0; k < impacts.size(); ++k)
        {
            EXPECT_EQ (impacts[k].sample, stillWater[k].sample) << k;
            EXPECT_EQ (impacts[k].note, stillWater[k].note + transpose) << k;
            EXPECT_EQ (impacts[k].decay, stillWater[k].decay) << k;
        }
    }
}

namespace
{
bool finite (double v)
{
    return std::isfinite (v);
}

// What must hold after every step, whatever the settings; nullptr when all of it does.
const char* inconsistency (const Runtime& rt)
{
    const int n = rt.engine.stepCount;
    int landedVoices = 0;
    for (int i = 0; i < 16; ++i)
    {
        const auto& v = rt.voices[static_cast<size_t> (i)];
        if (v.state < 0 || v.state > 3 || (i >= n && v.state != 0))
            return "voice state";
        landedVoices += v.state == Runtime::stateLanded ? 1 : 0;
        const auto& f = v.flight;
        if (! (finite (f.depth) && finite (f.fallSpeed) && finite (f.lateral) && finite (f.lateralSpeed)))
            return "flight not finite";
        if (f.lateral < -1.0 || f.lateral > 1.0)
            return "flight beside the plate";

        const auto& g = rt.tank.particles[static_cast<size_t> (i)];
        if (! (finite (g.x) && finite (g.y) && finite (g.vx) && finite (g.vy)))
            return "grain not finite";
        if (i >= n || v.state == Runtime::stateFlying || v.state == Runtime::stateLanded)
            continue;
        if (g.x < 87.0 || g.x > 273.0 || g.y < 68.0)
            return "grain outside the tank";
        const bool draining = (rt.tank.draining >> i) & 1u;
        if (draining && (std::abs (g.x - 180.0) >= 11.0 || g.y >= 117.0 + 4.4 + 75.0 / 240.0))
            return "draining grain outside the outlet";
        if (! draining && g.y > 113.0)
            return "grain below the gate";
    }

    // A voice is queued exactly while it is landed, and at most once.
    if (rt.landedCount != landedVoices || rt.landedCount > n)
        return "landed count";
    unsigned queued = 0;
    for (int k = 0; k < rt.landedCount; ++k)
    {
        const int v = rt.landed[static_cast<size_t> ((rt.landedHead + k) % 16)];
        if (rt.voices[static_cast<size_t> (v)].state != Runtime::stateLanded || ((queued >> v) & 1u) != 0)
            return "landed queue";
        queued |= 1u << v;
    }
    return nullptr;
}

struct LongRun
{
    const char* name;
    Settings settings;
    double seconds;
};

Settings everythingOn()
{
    Settings s = sessionSettings (5);
    s.stepCount = 16;
    s.scale = 5;
    s.octaves = 4;
    s.weightShift = 2;
    s.loopMode = 2;
    s.division = 0;
    s.material = tessel::RUBBER;
    s.slowAfterBounce = true;
    s.tempo = 90.0f;
    s.scatter = 1.0f;
    s.bounce = 1.0f;
    s.stir = 1.0f;
    s.launch = 0.7f;
    s.gravity = 2.5f;
    s.dropHeight = 0.4f;
    return s;
}

Settings busyConcrete()
{
    Settings s = sessionSettings (9);
    s.stepCount = 12;
    s.scale = 1;
    s.material = tessel::CONCRETE;
    s.shuffled = false;
    s.tempo = 200.0f;
    s.scatter = 0.5f;
    s.bounce = 0.6f;
    s.stir = 0.0f;
    s.launch = -1.0f;
    s.dropHeight = 3.0f;
    s.gravity = 0.3f;
    return s;
}
} // namespace

TEST (Runtime, LongRunKeepsItsInvariants)
{
    const LongRun runs[] = {
        { "session", sessionSettings (5), 120.0 },
        { "everything on", everythingOn(), 45.0 },
        { "busy concrete", busyConcrete(), 45.0 },
    };
    for (const auto& r : runs)
    {
        SCOPED_TRACE (r.name);
        Runtime rt;
        rt.configure (r.settings);
        long long lastImpact = -1000;
        int impacts = 0;
        const auto samples = static_cast<long long> (r.seconds * 48000);
        for (long long i = 0; i < samples; ++i)
        {
            if (rt.step (dt, r.settings, false, false))
            {
                ASSERT_GE (i - lastImpact, 96) << i;
                ASSERT_GE (rt.impactDecay, 0.002) << i;
                lastImpact = i;
                ++impacts;
            }
            const char* problem = inconsistency (rt);
            ASSERT_EQ (problem, nullptr) << problem << " at " << i;
        }
        EXPECT_GT (impacts, static_cast<int> (r.seconds / 4)) << r.name;
    }
}

TEST (Runtime, BurstsReboundsThrowsAndLoopsFollowTheReferenceTimeline)
{
    struct Sample
    {
        size_t index;
        long long sample;
        int note;
        double decay;
    };
    const struct
    {
        const char* name;
        Settings settings;
        double seconds;
        size_t count;
        std::vector<Sample> samples;
    } cases[] = {
        { "everything on", everythingOn(), 13.25, 150,
          { { 0, 23054, 83, 8.8666665554046613 }, { 29, 119384, 98, 6.3333332538604727 },
            { 59, 258930, 98, 6.3333332538604727 }, { 89, 339129, 98, 6.3333332538604727 },
            { 119, 512650, 83, 8.8666665554046613 }, { 149, 635941, 100, 3.7999999523162842 } } },
        { "busy concrete", busyConcrete(), 20.0, 90,
          { { 0, 55778, 60, 3.9899999499320984 }, { 29, 293853, 71, 3.7049999535083771 },
            { 59, 704052, 62, 2.2799999713897705 }, { 89, 958630, 74, 0.85499998927116383 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Runtime rt;
        rt.configure (c.settings);
        const auto impacts = run (rt, c.settings, static_cast<long long> (c.seconds * 48000));
        ASSERT_EQ (impacts.size(), c.count);
        for (const auto& expected : c.samples)
        {
            const Impact& got = impacts[expected.index];
            EXPECT_EQ (got.sample, expected.sample) << expected.index;
            EXPECT_EQ (got.note, expected.note) << expected.index;
            EXPECT_EQ (got.decay, expected.decay) << expected.index;
        }
    }
}
