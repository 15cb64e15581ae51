#pragma once

#include <algorithm>
#include <cstdint>

namespace tessel
{
// Semitone offsets above the root; the rest of a row is 0.
inline constexpr int SCALE_SIZES[6] = { 7, 7, 5, 5, 7, 12 };

inline constexpr int SCALES[6][12] = {
    { 0, 2, 4, 5, 7, 9, 11, 0, 0, 0, 0, 0 },    // major
    { 0, 2, 3, 5, 7, 8, 10, 0, 0, 0, 0, 0 },    // natural minor
    { 0, 2, 4, 7, 9, 0, 0, 0, 0, 0, 0, 0 },     // major pentatonic
    { 0, 3, 5, 7, 10, 0, 0, 0, 0, 0, 0, 0 },    // minor pentatonic
    { 0, 2, 3, 5, 7, 9, 10, 0, 0, 0, 0, 0 },    // Dorian
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 },   // chromatic
};

// Where a note sits in its scale (0..11): the index of its pitch class among the
// scale's notes, or the pitch class itself for a note outside the scale. Higher
// degrees make grains collide and rebound a little more elastically.
inline int scaleDegree (int note, int transpose, int scale) noexcept
{
    // 64-bit so that no transpose setting can overflow the difference.
    int pc = static_cast<int> ((static_cast<int64_t> (note) - transpose) % 12);
    if (pc < 0)
        pc += 12;

    const int row = std::clamp (scale, 0, 5);
    const int size = std::max (SCALE_SIZES[row], 1);
    int degree = pc;
    for (int j = 0; j < size; ++j)
    {
        if (SCALES[row][j] == pc)
        {
            degree = j;
            break;
        }
    }
    return std::clamp (degree, 0, 11);
}
} // namespace tessel
