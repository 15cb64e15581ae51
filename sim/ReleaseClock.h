#pragma once

#include <cstdint>

namespace tessel
{
// How many pattern steps pass between one release and the next: a steady 4, or with
// scatter, quick bursts that each end in a long rest, mixed with single releases.
class ReleaseClock
{
public:
    // `wholeSteps` rounds to whole steps (manual clock) instead of half steps.
    double next (float scatter, bool wholeSteps) noexcept;

    uint32_t state = 1;
    int32_t burst = 0;
};
} // namespace tessel
