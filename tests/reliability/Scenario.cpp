/*
 * Plays one scenario through a real engine and returns what happened as figures. Random choices
 * come from a generator seeded by the scenario, so the same seed makes the same draws. The engine
 * and its driver are built before the thread is armed; from there each pass of the loop may apply
 * one action, then processes one block and compares the engine's status before and after it.
 * Actions reach the engine through the same fields that a screen would set.
 */
#include "Scenario.h"

#include "RealTimeProbe.h"
#include "sim/Xorshift32.h"
#include "support/EngineDriver.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

namespace
{
// A small generator that needs no memory and no lock, so it can be used on the armed thread.
struct Dice
{
    uint32_t state;

    // Xorshift maps 0 to 0 for ever, so a zero seed is replaced.
    explicit Dice (uint32_t seed) noexcept : state (seed == 0 ? 0x9e3779b9u : seed) {}

    uint32_t next() noexcept { return state = tessel::xorshift32 (state); }
    int below (int n) noexcept { return (int) (next() % (uint32_t) n); }
    // The upper 24 bits over 2 to the 24th: from 0 up to 16777215/16777216, never 1.
    double unit() noexcept { return (next() >> 8) * (1.0 / 16777216.0); }
};

// The screen only ever offers these, but the engine must survive anything in the block;
// 1 minute lets long runs reach the end fade and the end of a session.
constexpr int32_t lengths[] = { 10, 20, 30, 0, 1, -5 };

float randomAmount (Dice& dice) noexcept
{
    // Mostly in range, sometimes beyond either end (the engine clamps where it uses them).
    return (float) (dice.unit() * 1.4 - 0.2);
}
} // namespace

void ScenarioFigures::add (const ScenarioFigures& o) noexcept
{
    samples += o.samples;
    blocks += o.blocks;
    playingSamples += o.playingSamples;
    starts += o.starts;
    stops += o.stops;
    soundChanges += o.soundChanges;
    amountChanges += o.amountChanges;
    lengthChanges += o.lengthChanges;
    shortBlocks += o.shortBlocks;
    restarts += o.restarts;
    completions += o.completions;
}

ScenarioFigures playScenario (const Scenario& s)
{
    ScenarioFigures figures;
    auto engine = std::make_unique<SerovinEngine>();
    if (s.signal != nullptr)
        engine->replaceSoundForTesting (s.signal, s.signalContext);
    engine->sound = s.sound;

    testing_support::EngineDriver driver (*engine, s.sampleRate, s.blockSize);
    Dice dice (s.seed);
    const long long total = (long long) std::ceil (s.seconds * s.sampleRate);
    // Events come often enough that even a few seconds see every kind of action.
    const long long maxGap = std::max<long long> (1, (long long) (std::min (20.0, s.seconds / 12.0) * s.sampleRate));
    // Zero makes the first pass draw an action.
    long long untilEvent = 0;

    if (s.timedToEnd)
    {
        engine->minutes = 1;
        engine->command = 1;
        ++figures.starts;
        // One more than the whole run, so the countdown cannot reach 0 while blocks remain.
        untilEvent = total + 1;
    }

    rt_probe::armThisThread();

    while (figures.samples < total)
    {
        int n = s.blockSize;
        if (untilEvent <= 0)
        {
            untilEvent = (long long) (dice.unit() * (double) maxGap);
            const bool playing = engine->status.load() == 1;
            // While playing, 0-11 stops, 12-29 starts again, 30-47 changes the sound, 48-71 an
            // amount, 72-89 the length, 90-96 shortens the block and 97-99 restarts. When not
            // playing, 0-49 all start a session, so idle stretches stay short.
            const int roll = dice.below (100);
            if (! playing && roll < 50)
            {
                engine->command = 1;
                ++figures.starts;
            }
            else if (roll < 12)
            {
                engine->command = 2;
                ++figures.stops;
            }
            else if (roll < 30)
            {
                engine->command = 1;
                ++figures.starts;
            }
            else if (roll < 48)
            {
                engine->sound = dice.below (3);
                ++figures.soundChanges;
            }
            else if (roll < 72)
            {
                const float amount = randomAmount (dice);
                switch (dice.below (3))
                {
                    case 0: engine->volume = amount; break;
                    case 1: engine->reverb = amount; break;
                    default: engine->delay = amount; break;
                }
                ++figures.amountChanges;
            }
            else if (roll < 90)
            {
                engine->minutes = lengths[dice.below ((int) std::size (lengths))];
                ++figures.lengthChanges;
            }
            else if (roll < 97)
            {
                // Ranges from 0 to the full block size. An empty block leaves the sample count as
                // it was, and the loop goes on.
                n = dice.below (s.blockSize + 1);
                ++figures.shortBlocks;
            }
            else
            {
                // A device restart may allocate (the synthesiser's delay lines); only what
                // follows it is the audio path.
                rt_probe::disarmThisThread();
                engine->prepareToPlay (s.blockSize, s.sampleRate);
                rt_probe::armThisThread();
                ++figures.restarts;
            }
        }

        const int before = engine->status.load();
        driver.block (n);
        const int after = engine->status.load();
        figures.samples += n;
        untilEvent -= n;
        ++figures.blocks;
        if (after == 1 || after == 2)
            figures.playingSamples += n;
        // Counts the change into status 3, so a status that stays there for many blocks is one
        // completion.
        if (after == 3 && before != 3)
            ++figures.completions;
    }

    rt_probe::disarmThisThread();
    return figures;
}
