#pragma once

#include "sim/NoteEvent.h"

#include <array>
#include <cstdint>

namespace tessel
{
struct Step
{
    int note = 48;
    int weight = 1;
};

// The pattern: up to 16 steps, each with a note from the scale and a weight, called one
// at a time in a shuffled order (or at random), mutated now and then, and optionally
// frozen into a replayed loop of the last events played. The caller keeps stepCount,
// transpose, scale and octaves within 1..16, 0..11, 0..5 and 1..4.
// The pattern engine, named Engine as the project's design documents name it; the session's
// engine is SerovinEngine.
class Engine
{
public:
    explicit Engine (unsigned seed) noexcept;

    void reseed (unsigned newSeed) noexcept;
    void restart() noexcept;
    NoteEvent next (int multiplier, float mutationChance, bool record) noexcept;
    void mutate (int step) noexcept;
    void remember (const NoteEvent& event) noexcept;
    void setLoopLength (int length) noexcept;

    // The note pool: whole octaves of the scale from 48 + transpose, enough of them to
    // give every step its own note. At most 48 entries.
    int poolSize() const noexcept;
    int poolNote (int index) const noexcept;

    std::array<Step, 16> steps {};
    std::array<int, 16> order {};
    std::array<NoteEvent, 16> history {};
    std::array<NoteEvent, 16> loop {};
    int stepCount = 8;
    int transpose = 0;
    int scale = 2;
    int octaves = 2;
    int cursor = 0;
    int historyCount = 0;
    int loopCount = 0;
    int loopPosition = 0;
    int loopLength = 0;
    uint32_t seed = 1;
    uint32_t rng = 1;
    bool shuffled = true;
};
} // namespace tessel
