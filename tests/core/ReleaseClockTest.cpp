#include "sim/ReleaseClock.h"
#include "sim/Xorshift32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using tessel::ReleaseClock;
using tessel::xorshift32;

namespace
{
// The first state whose next two draws (r1, r2) satisfy the condition.
uint32_t stateWhere (const std::function<bool (uint32_t, uint32_t)>& condition)
{
    for (uint32_t s = 1;; ++s)
    {
        const uint32_t r1 = xorshift32 (s);
        if (condition (r1, xorshift32 (r1)))
            return s;
    }
}

double fraction (uint32_t r1)
{
    return (r1 % 1000u) / 1000.0;
}
} // namespace

TEST (ReleaseClock, WithoutScatterEveryWaitIsFourSteps)
{
    for (float scatter : { 0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN() })
    {
        ReleaseClock clock;
        clock.state = 0x6c8e9cf5u;
        clock.burst = 3;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (clock.next (scatter, false), 4.0);
        EXPECT_EQ (clock.burst, 0);
        EXPECT_EQ (clock.state, 0x6c8e9cf5u);
    }
}

TEST (ReleaseClock, HalfScatterBlendsTheDrawnWaitTowardsFour)
{
    const uint32_t longRest = stateWhere ([] (uint32_t r1, uint32_t r2) { return fraction (r1) >= 0.4 && r2 % 10u == 9u; });
    ReleaseClock clock;
    clock.state = longRest;
    EXPECT_EQ (clock.next (0.5f, false), 10.0);
    EXPECT_EQ (clock.state, xorshift32 (xorshift32 (longRest)));
    EXPECT_EQ (clock.burst, 0);

    const uint32_t shortRest = stateWhere ([] (uint32_t r1, uint32_t r2) { return fraction (r1) >= 0.4 && r2 % 10u == 0u; });
    clock.state = shortRest;
    EXPECT_EQ (clock.next (0.5f, false), 2.5);
    clock.state = shortRest;
    EXPECT_EQ (clock.next (0.5f, true), 2.0);
}

TEST (ReleaseClock, BurstStartsWithTheShortestWait)
{
    const uint32_t burstStart = stateWhere ([] (uint32_t r1, uint32_t) { return fraction (r1) < 0.8; });
    for (bool wholeSteps : { true, false })
    {
        ReleaseClock clock;
        clock.state = burstStart;
        EXPECT_EQ (clock.next (1.0f, wholeSteps), wholeSteps ? 1.0 : 0.5);
        EXPECT_EQ (clock.burst, static_cast<int> (xorshift32 (xorshift32 (burstStart)) % 4u) + 2);
    }

    // At half scatter the same draw needs p below 0.4 to start a burst.
    const uint32_t between = stateWhere ([] (uint32_t r1, uint32_t) { return fraction (r1) >= 0.4 && fraction (r1) < 0.8; });
    ReleaseClock half;
    half.state = between;
    half.next (0.5f, false);
    EXPECT_EQ (half.burst, 0);
    ReleaseClock full;
    full.state = between;
    full.next (1.0f, false);
    EXPECT_GE (full.burst, 2);
}

TEST (ReleaseClock, BurstOfThreeEndsInALongRest)
{
    const double burstSteps[] = { 0.5, 1.0, 1.5 };
    ReleaseClock clock;
    clock.state = 12345u;
    clock.burst = 3;
    uint32_t s = 12345u;
    for (int i = 0; i < 2; ++i)
    {
        s = xorshift32 (s);
        EXPECT_EQ (clock.next (1.0f, false), burstSteps[s % 3u]) << i;
        EXPECT_EQ (clock.burst, 2 - i);
    }
    s = xorshift32 (s);
    const double rest = clock.next (1.0f, false);
    EXPECT_EQ (rest, static_cast<double> (s % 9u + 8u));
    EXPECT_GE (rest, 8.0);
    EXPECT_LE (rest, 16.0);
    EXPECT_EQ (clock.burst, 0);
}

TEST (ReleaseClock, FullScatterPlaysBurstsAndRests)
{
    for (bool wholeSteps : { true, false })
    {
        ReleaseClock clock;
        clock.state = 0x6c8e9cf5u;
        int bursts = 0;
        for (int i = 0; i < 3000; ++i)
        {
            const int burstBefore = clock.burst;
            const double v = clock.next (1.0f, wholeSteps);
            ASSERT_GE (v, wholeSteps ? 1.0 : 0.5);
            ASSERT_LE (v, 16.0);
            ASSERT_EQ (std::fmod (v, wholeSteps ? 1.0 : 0.5), 0.0);
            if (burstBefore == 0 && clock.burst > 0)
            {
                ++bursts;
                ASSERT_EQ (v, wholeSteps ? 1.0 : 0.5);
                ASSERT_GE (clock.burst, 2);
                ASSERT_LE (clock.burst, 5);
            }
            else if (burstBefore == 1)
            {
                ASSERT_GE (v, 8.0);
            }
            else if (burstBefore > 1)
            {
                ASSERT_LE (v, 2.0);
            }
        }
        // p < 0.8 starts a burst: most single draws do.
        EXPECT_GT (bursts, 500);
    }
}

TEST (ReleaseClock, SmallScatterStaysCloseToFourSteps)
{
    ReleaseClock clock;
    clock.state = 0x6c8e9cf5u;
    for (int i = 0; i < 1000; ++i)
    {
        const double v = clock.next (0.1f, false);
        ASSERT_GE (v, 3.5);
        ASSERT_LE (v, 5.0);
    }

    ReleaseClock over;
    ReleaseClock one;
    over.state = one.state = 777u;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (over.next (3.0f, false), one.next (1.0f, false));
}
