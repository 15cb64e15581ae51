#pragma once

#include <cstdint>

namespace tessel
{
// The one generator of the simulation and of the synthesiser's noise. A state of 0
// stays 0, so every user keeps its state non-zero.
constexpr uint32_t xorshift32 (uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
} // namespace tessel
