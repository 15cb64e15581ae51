/*
 * Builds a pattern of notes and weights from one seed and hands it out an event at a time.
 * reseed() fills the steps and ends in restart(), which derives the playing generator and the
 * first order; next() then replays a frozen loop, or picks a step, perhaps mutates it, and returns
 * its event. Events given to remember() form the history that loops are cut from. Results repeat
 * for the same seed and calls only while the number and order of draws stay the same.
 */
#include "sim/Engine.h"

#include "sim/Scales.h"
#include "sim/Xorshift32.h"

#include <algorithm>
#include <utility>

namespace tessel
{
namespace
{
// The engine's draws take a state of 0 as 1 and store the result back as the new state.
uint32_t draw (uint32_t& state) noexcept
{
    if (state < 2)
        state = 1;
    state = xorshift32 (state);
    return state;
}

// Fisher-Yates from the last entry down: count - 1 draws, and none for a count of 1.
void shuffleFromTop (int* values, int count, uint32_t& state) noexcept
{
    for (int j = count; j >= 2; --j)
    {
        const auto k = static_cast<int> (draw (state) % static_cast<uint32_t> (j));
        std::swap (values[j - 1], values[k]);
    }
}
} // namespace

Engine::Engine (unsigned initialSeed) noexcept
{
    reseed (initialSeed);
}

int Engine::poolSize() const noexcept
{
    const int size = SCALE_SIZES[scale];
    // Rounds up to whole octaves, so 16 steps in a scale of 5 notes get 4 octaves (20 entries)
    // even when octaves is 2.
    return std::max (octaves, (stepCount + size - 1) / size) * size;
}

int Engine::poolNote (int index) const noexcept
{
    const int size = SCALE_SIZES[scale];
    return 48 + transpose + 12 * (index / size) + SCALES[scale][index % size];
}

void Engine::reseed (unsigned newSeed) noexcept
{
    seed = newSeed == 0 ? 1u : newSeed;

    int pool[48];
    const int poolCount = poolSize();
    for (int i = 0; i < poolCount; ++i)
        pool[i] = poolNote (i);

    uint32_t x = seed;
    shuffleFromTop (pool, poolCount, x);

    int weights[16];
    for (int i = 0; i < 16; ++i)
        weights[i] = i + 1;
    // Continues the generator the pool shuffle left behind, so swapping the two shuffles would
    // change every pattern. The weights stay distinct.
    shuffleFromTop (weights, 16, x);

    for (int i = 0; i < stepCount; ++i)
        steps[static_cast<size_t> (i)] = { pool[i], weights[i] };

    // loopLength survives, so a loop that was asked for fills again from the new pattern's events.
    historyCount = 0;
    loopCount = 0;
    restart();
}

void Engine::restart() noexcept
{
    rng = seed ^ 0x9E3779B9u;
    for (int i = 0; i < stepCount; ++i)
        order[static_cast<size_t> (i)] = i;
    shuffleFromTop (order.data(), stepCount, rng);
    cursor = 0;
    loopPosition = 0;
}

NoteEvent Engine::next (int multiplier, float mutationChance, bool record) noexcept
{
    // Leaves before any draw, so rng and cursor stand still while a loop replays.
    if (loopLength != 0 && loopCount != 0)
    {
        const NoteEvent event = loop[static_cast<size_t> (loopPosition)];
        loopPosition = (loopPosition + 1) % loopCount;
        return event;
    }

    if (cursor >= stepCount)
    {
        for (int i = 0; i < stepCount; ++i)
            order[static_cast<size_t> (i)] = i;
        shuffleFromTop (order.data(), stepCount, rng);
        cursor = 0;
    }

    int s = 0;
    if (shuffled)
        s = order[static_cast<size_t> (cursor++)];
    else
        s = static_cast<int> (draw (rng) % static_cast<uint32_t> (stepCount));

    if (mutationChance > 0.0f)
    {
        // 24 random bits over 2^24 stay below 1, so a chance of 1 mutates on every call.
        const float u = static_cast<float> (draw (rng) & 0xFFFFFFu) / 16777216.0f;
        if (u < mutationChance)
            mutate (s);
    }

    const int m = std::clamp (multiplier, 1, 4);
    const Step& chosen = steps[static_cast<size_t> (s)];
    const int v = chosen.weight * m;
    const NoteEvent event { chosen.note, v, s, v };

    if (record && (loopLength == 0 || loopCount == 0))
        remember (event);
    return event;
}

void Engine::mutate (int s) noexcept
{
    const int poolCount = poolSize();
    uint32_t x = rng;
    draw (x);

    auto& target = steps[static_cast<size_t> (s)];
    const auto start = static_cast<int> (x % static_cast<uint32_t> (poolCount));
    // Walks the pool from a random start to the first note no other step holds. The step's own
    // note counts as free, so it may come back unchanged.
    for (int c = 0; c < poolCount; ++c)
    {
        const int candidate = poolNote ((start + c) % poolCount);
        bool taken = false;
        for (int j = 0; j < stepCount && ! taken; ++j)
            taken = j != s && steps[static_cast<size_t> (j)].note == candidate;
        if (! taken)
        {
            target.note = candidate;
            break;
        }
    }

    draw (x);
    if (stepCount > 1)
    {
        const auto offset = static_cast<int> (x % static_cast<uint32_t> (stepCount - 1));
        // Never s itself: with 8 steps, s = 6 and offset = 3 give 10 % 8 = 2.
        const int other = (s + 1 + offset) % stepCount;
        std::swap (target.weight, steps[static_cast<size_t> (other)].weight);
    }
    else
    {
        target.weight = static_cast<int> (x % 16u) + 1;
    }

    rng = x;
}

void Engine::remember (const NoteEvent& event) noexcept
{
    if (historyCount == 16)
    {
        std::copy (history.begin() + 1, history.end(), history.begin());
        historyCount = 15;
    }
    history[static_cast<size_t> (historyCount++)] = event;

    // With a loop length of 8 and 10 events held, entries 2 to 9 are frozen, oldest first.
    if (loopLength != 0 && historyCount >= loopLength)
    {
        loopCount = loopLength;
        for (int i = 0; i < loopLength; ++i)
            loop[static_cast<size_t> (i)] = history[static_cast<size_t> (historyCount - loopLength + i)];
        loopPosition = 0;
    }
}

void Engine::setLoopLength (int length) noexcept
{
    if (length == loopLength)
        return;

    loopLength = length;
    loopCount = 0;
    loopPosition = 0;

    if (length != 0 && historyCount != 0)
    {
        // A short history gives a short loop: 3 events held and a length of 8 replay those 3.
        loopCount = std::min (length, historyCount);
        for (int i = 0; i < loopCount; ++i)
            loop[static_cast<size_t> (i)] = history[static_cast<size_t> (historyCount - loopCount + i)];
        loopPosition = 0;
    }
}
} // namespace tessel
