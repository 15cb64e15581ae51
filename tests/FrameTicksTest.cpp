#include "ui/FrameTicks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The frames of `seconds` at `hz`, from `start` ms, and the times of those that carry a tick.
std::vector<double> ticksOver (FrameTicks& ticks, double hz, double seconds, double start = 1000.0)
{
    std::vector<double> ticked;
    const int frames = (int) std::lround (hz * seconds);
    for (int i = 0; i < frames; ++i)
    {
        const double now = start + 1000.0 * i / hz;
        if (ticks.frameAt (now))
            ticked.push_back (now);
    }
    return ticked;
}

// A display's frames a second.
using FrameTicksRate = testing::TestWithParam<double>;
} // namespace

// Twenty ticks a second on any display: each within half a frame of its time, none lost and
// none added, whether the frame rate divides the tick's or not.
TEST_P (FrameTicksRate, KeepTwentyASecond)
{
    const double hz = GetParam();
    // The furthest a tick may fall from its time.
    const double halfFrameMs = 500.0 / hz;
    FrameTicks ticks (50.0);
    const auto ticked = ticksOver (ticks, hz, 10.0);
    ASSERT_EQ (ticked.size(), 200u);
    for (size_t k = 0; k < ticked.size(); ++k)
        EXPECT_LE (std::abs (ticked[k] - (1000.0 + 50.0 * (double) k)), halfFrameMs + 1e-9) << "tick " << k;
}

INSTANTIATE_TEST_SUITE_P (Displays, FrameTicksRate, testing::Values (100.0, 60.0, 144.0, 30.0));

// After frames stop, the ticks start again at the first frame that comes, and do not make up
// the ones the pause took.
TEST (FrameTicks, StartAgainAfterAPauseWithoutCatchingUp)
{
    FrameTicks ticks (50.0);
    ticksOver (ticks, 100.0, 1.0);
    EXPECT_FALSE (ticks.quietFor (250.0, 2000.0));
    EXPECT_TRUE (ticks.quietFor (250.0, 2300.0));
    const auto after = ticksOver (ticks, 100.0, 1.0, 5000.0);
    ASSERT_EQ (after.size(), 20u);
    EXPECT_DOUBLE_EQ (after.front(), 5000.0);
    EXPECT_DOUBLE_EQ (after[1], 5050.0);
}

// A restart puts a tick on the very next frame, however soon after the last tick it comes.
TEST (FrameTicks, RestartTicksOnTheNextFrame)
{
    FrameTicks ticks (50.0);
    EXPECT_TRUE (ticks.frameAt (1000.0));
    EXPECT_FALSE (ticks.frameAt (1010.0));
    ticks.restart();
    EXPECT_TRUE (ticks.frameAt (1020.0));
    EXPECT_FALSE (ticks.frameAt (1030.0));
}
