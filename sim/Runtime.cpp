#include "sim/Runtime.h"

#include "sim/PlateMaterials.h"
#include "sim/Scales.h"
#include "sim/Xorshift32.h"

#include <algorithm>
#include <cmath>

namespace tessel
{
namespace
{
// step() takes at most one tank step per call, so the tank keeps pace only while dt is no longer
// than this.
constexpr double tankStep = 1.0 / 240.0;

// Keeps every shift defined and every shifted step weight within 32 bits.
int weightShiftOf (const Settings& settings) noexcept
{
    return std::clamp (settings.weightShift, 0, 26);
}

// A flight that is over keeps only its weight.
void clearFlight (Flight& flight) noexcept
{
    flight.depth = 0.0;
    flight.fallSpeed = 0.0;
    flight.lateral = 0.0;
    flight.lateralSpeed = 0.0;
    flight.airborne = false;
}
} // namespace

Runtime::Runtime() noexcept
{
    reset();
}

void Runtime::reset() noexcept
{
    // Restarts the order of play but keeps the steps, including their mutations, and the history.
    engine.restart();

    // Clearing the lowest bit means seeds 2 and 3 share their release timing and rebound
    // directions, though not their patterns.
    const uint32_t s = engine.seed & ~1u;
    clock.state = s ^ 0x6c8e9cf5u;
    clock.burst = 0;
    tank.placeGrains();
    // Both constants are odd and s is even, so neither generator can start at 0.
    impactRng = s ^ 0xb5297a4du;

    for (auto& voice : voices)
    {
        clearFlight (voice.flight);
        voice.state = stateIdle;
        voice.bounces = 0;
    }

    landedHead = 0;
    landedCount = 0;
    tankClock = 0.0;
    // Zero makes the first release due at once, or at the first pulse on a manual clock.
    untilRelease = 0.0;
    impactGap = 0.0;
    impactDecay = 0.0;
    pending = false;
}

bool Runtime::configure (const Settings& settings) noexcept
{
    const int stepCount = std::clamp (settings.stepCount, 1, 16);
    const int transpose = std::clamp (settings.transpose, 0, 11);
    const int scale = std::clamp (settings.scale, 0, 5);
    const int octaves = std::clamp (settings.octaves, 1, 4);

    const bool patternChanged = stepCount != engine.stepCount || transpose != engine.transpose
                                || scale != engine.scale || octaves != engine.octaves;
    if (patternChanged)
    {
        engine.stepCount = stepCount;
        engine.transpose = transpose;
        engine.scale = scale;
        engine.octaves = octaves;
        // The same seed with the new shape: mutations, history and any frozen loop are dropped, so
        // no old event can name a step beyond the new stepCount.
        engine.reseed (engine.seed);
    }

    engine.shuffled = settings.shuffled;

    const int loopLength = settings.loopMode == 0 ? 0 : settings.loopMode == 1 ? 8 : 16;
    if (loopLength != engine.loopLength)
    {
        // An event still waiting was drawn under the old loop setting, so the next release draws
        // afresh.
        pending = false;
        engine.setLoopLength (loopLength);
    }

    if (patternChanged)
        reset();
    return patternChanged;
}

bool Runtime::step (double dt, const Settings& settings, bool manualClock, bool pulse) noexcept
{
    const int n = engine.stepCount;

    const int sixteenthsPerStep = 1 << std::clamp (settings.division, 0, 4);
    const double stepSeconds = 15.0 / settings.tempo * sixteenthsPerStep;

    if (settings.scatter == 0.0f && lastScatter > 0.0f)
    {
        // Dropping scatter ends a burst and cuts a long rest short.
        clock.burst = 0;
        untilRelease = std::min (untilRelease, 4.0);
    }
    lastScatter = settings.scatter;

    double progress = 0.0;
    if (! manualClock)
        progress = dt / stepSeconds;
    else if (pulse)
        progress = 1.0 / sixteenthsPerStep;
    untilRelease -= progress;

    if ((pulse || ! manualClock) && untilRelease <= 0)
        release (stepSeconds, settings, manualClock);

    tankClock += dt;
    if (tankClock >= tankStep)
    {
        tankClock -= tankStep;
        updateTank (settings);
    }

    const double gravity = settings.gravity;
    const double dropHeight = settings.dropHeight;
    int flying = 0;
    for (int i = 0; i < n; ++i)
    {
        auto& voice = voices[static_cast<size_t> (i)];
        if (voice.state != stateFlying)
            continue;
        ++flying;
        if (! voice.flight.airborne)
            continue;
        const double t = voice.bounces > 0 && settings.slowAfterBounce ? dt / 4 : dt;
        voice.flight.advance (t, gravity, dropHeight);
    }

    // Collisions and landings concern flying voices alone, and most steps have none.
    if (flying > 0)
    {
        collideFlights (voices, n, engine.transpose, engine.scale, dropHeight, settings.slowAfterBounce);
        queueLandings (n);
    }

    if (impactGap - dt > 0)
    {
        impactGap = impactGap - dt;
        return false;
    }
    impactGap = 0.0;
    if (landedCount == 0)
        return false;

    const int index = landed[static_cast<size_t> (landedHead)];
    auto& voice = voices[static_cast<size_t> (index)];
    landedHead = (landedHead + 1) % grainCapacity;
    landedCount -= 1;

    if (engine.loopLength == 0 || engine.loopCount == 0)
        engine.remember (voice.event);

    if (tryRebound (voice, settings))
    {
        voice.state = stateFlying;
        voice.bounces += 1;
    }
    else
    {
        tank.returnGrain (index);
        clearFlight (voice.flight);
        voice.state = stateIdle;
    }

    impactNote = voice.event.note;
    impactSteps = voice.event.length;
    // Written so that a decay that is not a number still gives the shortest decay.
    impactDecay = std::max (0.002, voice.stepSeconds * voice.event.length * settings.decay);
    impactGap = 0.002;
    return true;
}

void Runtime::release (double stepSeconds, const Settings& settings, bool manualClock) noexcept
{
    if (! pending)
    {
        // Passes false for record because step() does the remembering at the impact.
        pendingEvent = engine.next (1 << weightShiftOf (settings), settings.mutationChance, false);
        pending = true;
    }

    // A busy voice keeps the event waiting for the next release instead of dropping it.
    auto& voice = voices[static_cast<size_t> (pendingEvent.step)];
    // Each step has its own voice, so a step cannot be under way twice.
    if (voice.state == stateIdle)
    {
        voice.event = pendingEvent;
        voice.stepSeconds = stepSeconds;
        voice.state = stateCalled;
        voice.bounces = 0;
        pending = false;
    }

    // Added rather than assigned, so lateness carries over: -0.1 plus 4 leaves 3.9. It also runs
    // when the voice was busy, which spaces out the retries.
    untilRelease += clock.next (settings.scatter, manualClock);
}

void Runtime::updateTank (const Settings& settings) noexcept
{
    const int n = engine.stepCount;
    const int shift = weightShiftOf (settings);
    uint32_t flyingMask = 0;
    uint32_t calledMask = 0;
    for (int i = 0; i < n; ++i)
    {
        const auto& voice = voices[static_cast<size_t> (i)];
        auto& grain = tank.particles[static_cast<size_t> (i)];
        // A voice under way keeps the weight it was drawn with, even if its step has since
        // mutated.
        grain.weight = voice.state != stateIdle ? voice.event.weight : engine.steps[static_cast<size_t> (i)].weight << shift;
        if (voice.state == stateFlying || voice.state == stateLanded)
            flyingMask |= 1u << i;
        if (voice.state == stateCalled)
            calledMask |= 1u << i;
    }

    const uint32_t released = tank.stepMany (tankStep, settings.gravity, n, flyingMask, calledMask, settings.stir);

    for (int i = 0; i < n; ++i)
    {
        if (((released >> i) & 1u) == 0)
            continue;
        auto& voice = voices[static_cast<size_t> (i)];
        voice.state = stateFlying;
        voice.flight.start (i, voice.event.weight, settings.launch, settings.gravity, settings.dropHeight);
    }
}

void Runtime::queueLandings (int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        auto& voice = voices[static_cast<size_t> (i)];
        if (voice.state != stateFlying || voice.flight.airborne)
            continue;
        voice.state = stateLanded;
        landed[static_cast<size_t> ((landedHead + landedCount) % grainCapacity)] = i;
        landedCount += 1;
    }
}

bool Runtime::tryRebound (Voice& voice, const Settings& settings) noexcept
{
    const auto& material = PLATE_MATERIALS[std::clamp (settings.material, 0, 4)];

    // The direction is drawn on every attempt, so the sequence of directions does not
    // depend on which attempts fail.
    const uint32_t r = impactRng = xorshift32 (impactRng);
    // The upper 31 bits give 10 to 60 degrees in thousandths, and the lowest bit gives the side.
    const double degrees = ((r >> 1) % 50001u) / 1000.0 + 10.0;
    const double radians = degrees * 0.0174532925199433;
    const double angle = (r & 1u) != 0 ? radians : -radians;

    const int degree = scaleDegree (voice.event.note, settings.transpose, settings.scale);

    // Ends a run after 128 rebounds. It stands after the draw so that the generator advances here
    // too.
    if (voice.bounces > 127)
        return false;

    // Notes higher in the scale rebound slightly more.
    const double bounce = std::clamp (static_cast<double> (settings.bounce), 0.0, 1.0);
    // STEEL at degree 0 and full bounce: 0.7744 - 0.08 * 0.65 = 0.7224, whose root is about 0.85.
    // The max keeps the root's argument from going negative.
    const double strength = bounce * std::sqrt (std::max (material.restitution * material.restitution - 0.08 * (1 - (0.35 + 0.05 * degree)), 0.0));
    // Scales 60 degrees to the material's full roughness: 30 degrees on STEEL tilts the plate by
    // 0.07 radians.
    const double tilt = angle / 1.0471975512 * material.roughness;
    return voice.flight.rebound (strength, settings.gravity, settings.dropHeight, tilt, material.friction);
}
} // namespace tessel
