#pragma once

#include <cstdint>

namespace tessel
{
// The tables glibc 2.36's double sin, cos, tan and exp read, as the library holds them (written
// by scripts/exact-math-tables.sh).
struct ExactMathTables
{
    // For i = 0 to 109, four doubles: sin (i/128), the double nearest what that leaves of the
    // sine, cos (i/128) and likewise.
    static const double sinCos[440];
    // For i = 0 to 185: a point x near (i + 16) / 256, chosen so that its tangent lies close to
    // a double, then tan x and cot x.
    static const double tangent[186][3];
    // For k = 0 to 127, with 2^(k/128) = H (1 + T): the bits of T, then the bits of H less k << 45.
    static const uint64_t exponential[256];
    // 2/pi in base 2^24: its first 75 digits after the point.
    static const double twoOverPi[75];
};
} // namespace tessel
