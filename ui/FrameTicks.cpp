#include "ui/FrameTicks.h"

#include <algorithm>

bool FrameTicks::frameAt (double now) noexcept
{
    const double sinceFrame = now - lastFrame;
    lastFrame = now;
    if (restarting)
    {
        restarting = false;
        nextTick = now;
    }
    // The frame before a tick's time carries it when the frame after would be further off.
    if (now < nextTick - 0.5 * std::min (sinceFrame, period))
        return false;
    nextTick = now - nextTick > period ? now + period : nextTick + period;
    return true;
}
