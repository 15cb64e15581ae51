#pragma once

#include <cstdint>

namespace tessel
{
// One called step as the pattern engine hands it out and a voice carries it to its
// impact. `length` (in pattern steps) and `weight` are equal for every drawn event.
struct NoteEvent
{
    int32_t note = 48;
    int32_t length = 1;
    int32_t step = 0;
    int32_t weight = 1;
};

constexpr bool operator== (const NoteEvent& a, const NoteEvent& b) noexcept
{
    return a.note == b.note && a.length == b.length && a.step == b.step && a.weight == b.weight;
}

constexpr bool operator!= (const NoteEvent& a, const NoteEvent& b) noexcept
{
    return ! (a == b);
}
} // namespace tessel
