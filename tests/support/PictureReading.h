#pragma once

#include "recording/SessionPicture.h"

#include <cmath>

namespace testing_support
{
// Where a picture's RMS curve crosses the column of a moment: the row whose pixel comes
// nearest the curve's colour, or -1 when no pixel of the column is near it.
inline int rmsCurveY (const juce::Image& image, const SessionPicture& picture, double seconds)
{
    const auto area = picture.loudnessArea();
    const int x = (int) picture.timeX (seconds);
    const auto target = SessionPicture::rmsColour;
    int best = -1;
    float bestDistance = 1.0e9f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const auto c = image.getPixelAt (x, y);
        const float d = std::abs (c.getFloatRed() - target.getFloatRed()) + std::abs (c.getFloatGreen() - target.getFloatGreen())
                        + std::abs (c.getFloatBlue() - target.getFloatBlue());
        if (d < bestDistance)
        {
            bestDistance = d;
            best = y;
        }
    }
    return bestDistance < 0.35f ? best : -1;
}
} // namespace testing_support
