/*
 * Draws the wait before each next release from a small generator and a countdown of the burst in
 * progress, then blends it with the steady 4 steps by the scatter amount.
 */
#include "sim/ReleaseClock.h"

#include "sim/Xorshift32.h"

#include <algorithm>
#include <cmath>

namespace tessel
{
namespace
{
constexpr double BURST_STEPS[3] = { 0.5, 1.0, 1.5 };
constexpr double REST_STEPS[10] = { 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0 };
} // namespace

double ReleaseClock::next (float scatter, bool wholeSteps) noexcept
{
    // Written so that a scatter that is not a number counts as 0.
    const double amount = scatter > 0.0f ? std::min (static_cast<double> (scatter), 1.0) : 0.0;
    if (amount == 0.0)
    {
        burst = 0;
        return 4.0;
    }

    const double unit = wholeSteps ? 1.0 : 0.5;
    double base = 0.0;
    if (burst >= 1)
    {
        state = xorshift32 (state);
        burst -= 1;
        // The last gap of a burst is the long rest, 8 to 16 steps.
        base = burst == 0 ? static_cast<double> (state % 9u + 8u) : BURST_STEPS[state % 3u];
    }
    else
    {
        const uint32_t r1 = xorshift32 (state);
        const double p = (r1 % 1000u) / 1000.0;
        const uint32_t r2 = xorshift32 (r1);
        state = r2;
        if (p < amount * 0.8)
        {
            // Counts the gaps still to come after this one, 2 to 5 with the rest included.
            burst = static_cast<int32_t> (r2 % 4u) + 2;
            base = unit;
        }
        else
        {
            base = REST_STEPS[r2 % 10u];
        }
    }

    // A base of 16 at amount 0.5 gives 10 steps.
    double v = (base - 4) * amount + 4;
    v = unit * std::round (v / unit);
    return std::max (v, unit);
}
} // namespace tessel
