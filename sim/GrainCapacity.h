#pragma once

namespace tessel
{
// How many grains the tank holds, and so how many voices can be in the air or landed at once.
// The tank's masks keep one bit per grain in 32 bits.
constexpr int grainCapacity = 16;
static_assert (grainCapacity <= 32, "one bit per grain in the tank's masks");
} // namespace tessel
