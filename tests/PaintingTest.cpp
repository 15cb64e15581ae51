#include "support/ScreenFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const juce::Colour background (0xFFF5F3EB);
const juce::Colour heading (0xFF234B43);
const juce::Colour secondary (0xFF556A60);
const juce::Colour halo (0xFFDFE8DD);
const juce::Colour core (0xFFAEC9B6);

// Each colour channel may differ by up to the tolerance on its own, and alpha is not compared. The
// channels are promoted to int before subtracting, so a negative difference does not wrap.
bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

struct Extent
{
    // The start values are inverted so that the first matching pixel replaces all four. With no
    // match right stays -1, found() is false, and width and height mean nothing. Both ends are
    // inclusive, hence the + 1: pixels 10 to 12 are 3 wide.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool found() const { return right >= 0; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// Where pixels of `colour` lie within `area` (text strokes are drawn at full cover inside).
Extent extentOf (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    Extent e;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour))
            {
                e.left = std::min (e.left, x);
                e.right = std::max (e.right, x);
                e.top = std::min (e.top, y);
                e.bottom = std::max (e.bottom, y);
            }
    return e;
}

class Painting : public testing_support::ScreenFixture
{
protected:
    juce::Image paintAt (int width)
    {
        screen().setSize (width, 836);
        return paint (screen());
    }

    // Distance from (cx, cy) to where `inner` gives way to `outer`, walking right along the row
    // below the centre (or down the column right of it), read to a fraction of a pixel from the
    // anti-aliased edge: an edge pixel is inner and outer mixed by how much of it is covered.
    static float edgeRadius (const juce::Image& image, float cx, float cy, juce::Colour inner, juce::Colour outer,
                             bool downwards = false)
    {
        // Cover is read from the green channel alone, so the two colours must differ in green or
        // the division is by zero.
        const float centre = downwards ? cy : cx;
        int along = (int) std::floor (centre) + 1;
        for (; along < (int) centre + 80; ++along)
        {
            const auto pixel = downwards ? image.getPixelAt ((int) cx, along) : image.getPixelAt (along, (int) cy);
            // For halo against background the core counts as inner too: its green 201 gives (201 -
            // 243) / (232 - 243), about 3.8, so the walk passes over it and stops only at the
            // halo's outer edge.
            const float cover = (float) (pixel.getGreen() - outer.getGreen()) / (float) (inner.getGreen() - outer.getGreen());
            if (cover < 0.98f)
                return (float) along + juce::jlimit (0.0f, 1.0f, cover) - centre;
        }
        // No edge within about 80 pixels; -1 then fails the comparison with a radius.
        return -1.0f;
    }

    static float breathingRadius (double milliseconds)
    {
        // The sine is shifted into 0 to 1, so the radius runs from 35 to 42, with a full breath
        // about every 9.7 seconds. At time 0 it is 38.5.
        return (float) ((std::sin (milliseconds * 0.00065) + 1.0) * 0.5) * 7.0f + 35.0f;
    }
};

TEST_F (Painting, FillsTheBackground)
{
    for (int width : { 390, 820 })
    {
        const auto image = paintAt (width);
        EXPECT_EQ (image.getPixelAt (4, 4), background);
        EXPECT_EQ (image.getPixelAt (width - 5, 150), background);
    }
}

TEST_F (Painting, CircleRestsAtRadius35WithAHaloTo47)
{
    const struct { int width; float cy; } cases[] = { { 390, 141.0f }, { 599, 141.0f }, { 600, 158.0f }, { 820, 158.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const auto image = paintAt (c.width);
        const float cx = (float) c.width / 2.0f;
        EXPECT_TRUE (near (image.getPixelAt ((int) cx, (int) c.cy), core, 1));
        EXPECT_NEAR (edgeRadius (image, cx, c.cy, core, halo), 35.0f, 0.15f);
        EXPECT_NEAR (edgeRadius (image, cx, c.cy, core, halo, true), 35.0f, 0.15f);
        // Halo and background are only 11 green levels apart, so one level is worth about 0.09 of
        // a pixel, against 0.03 for the 31 levels between core and halo. The tolerance is wider
        // accordingly.
        EXPECT_NEAR (edgeRadius (image, cx, c.cy, halo, background), 47.0f, 0.25f);
        EXPECT_NEAR (edgeRadius (image, cx, c.cy, halo, background, true), 47.0f, 0.25f);
    }
}

TEST_F (Painting, CircleBreathesOnlyWhilePlayingOnARunningDevice)
{
    // A period whose device is lost stands still: its countdown, and the circle with it.
    engine().status.store (1);
    screen().tick();
    EXPECT_NEAR (edgeRadius (paintAt (390), 195.0f, 141.0f, core, halo), 35.0f, 0.15f) << "playing without a device";

    openDevice();
    screen().tick();
    for (int status : { 0, 2, 3, 1 })
    {
        SCOPED_TRACE (status);
        engine().status.store (status);
        const double before = juce::Time::getMillisecondCounterHiRes();
        const auto image = paintAt (390);
        const double after = juce::Time::getMillisecondCounterHiRes();

        const float measured = edgeRadius (image, 195.0f, 141.0f, core, halo);
        const float haloEdge = edgeRadius (image, 195.0f, 141.0f, halo, background);
        if (status != 1)
        {
            EXPECT_NEAR (measured, 35.0f, 0.15f);
            continue;
        }
        const float low = std::min (breathingRadius (before), breathingRadius (after));
        const float high = std::max (breathingRadius (before), breathingRadius (after));
        EXPECT_GE (measured, low - 0.15f);
        EXPECT_LE (measured, high + 0.15f);
        EXPECT_NEAR (haloEdge - measured, 12.0f, 0.3f);
    }
}

TEST_F (Painting, HeadingsAndPercentagesSitWhereTheLayoutPutsThem)
{
    struct Case
    {
        int width;
        juce::Rectangle<int> headings[4], values[3];
    };
    // Areas are x, y, width and height. The values end at the right margin: 290 + 76 = 390 - 24 in
    // the narrow layout and 694 + 76 = 820 - 50 in the wide one.
    const Case cases[] = {
        { 390,
          { { 24, 432, 100, 30 }, { 24, 534, 100, 30 }, { 24, 624, 100, 30 }, { 24, 710, 342, 30 } },
          { { 290, 432, 76, 30 }, { 290, 534, 76, 30 }, { 290, 624, 76, 30 } } },
        { 820,
          { { 50, 356, 100, 30 }, { 50, 440, 100, 30 }, { 50, 514, 100, 30 }, { 50, 632, 360, 30 } },
          { { 694, 356, 76, 30 }, { 694, 440, 76, 30 }, { 694, 514, 76, 30 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const auto image = paintAt (c.width);
        for (const auto& area : c.headings)
            EXPECT_TRUE (extentOf (image, area, heading).found()) << area.toString();
        for (const auto& area : c.values)
        {
            const auto text = extentOf (image, area, secondary);
            ASSERT_TRUE (text.found()) << area.toString();
            // The + 1 is there because the right end is inclusive: text on pixels 310 to 345 has
            // its centre at 328, that of an area starting at 290 and 76 wide.
            EXPECT_NEAR ((text.left + text.right + 1) / 2.0, area.getCentreX(), 2.0) << "centred";
            EXPECT_FALSE (extentOf (image, area, heading).found()) << "values are in the secondary colour";
        }
    }
}

TEST_F (Painting, PercentagesFollowTheSliders)
{
    auto& volume = named<juce::Slider> ("Volume");
    const juce::Rectangle<int> value { 290, 432, 76, 30 };
    int widths[3] {};
    int i = 0;
    for (double v : { 0.0, 50.0, 100.0 })
    {
        // No listener is told of the change, so the painted text has to come from the slider's own
        // value.
        volume.setValue (v, juce::dontSendNotification);
        widths[i++] = extentOf (paintAt (390), value, secondary).width();
    }
    EXPECT_LT (widths[0], widths[1]) << "\"0%\" is narrower than \"50%\"";
    EXPECT_LT (widths[1], widths[2]) << "\"50%\" is narrower than \"100%\"";
}

TEST_F (Painting, TitleIsLargerInTheWideLayout)
{
    const auto narrowTitle = extentOf (paintAt (599), { 24, 22, 551, 42 }, heading);
    const auto wideTitle = extentOf (paintAt (600), { 24, 22, 552, 42 }, heading);
    ASSERT_TRUE (narrowTitle.found());
    ASSERT_TRUE (wideTitle.found());
    // The ratio is about 1.21, and the tolerance of 0.08 still rules out a title that kept its
    // size.
    EXPECT_NEAR ((double) wideTitle.height() / narrowTitle.height(), 34.0 / 28.0, 0.08);
    EXPECT_NEAR ((double) wideTitle.width() / narrowTitle.width(), 34.0 / 28.0, 0.08);
}

TEST_F (Painting, ATitleTooWideForItsBoxIsShortenedNotWrapped)
{
    const auto image = paintAt (160);
    const auto title = extentOf (image, { 0, 0, 160, 100 }, heading);
    ASSERT_TRUE (title.found());
    // The box leaves 24 pixels on both sides, so it ends at 160 - 24 = 136, and its bottom is 22 +
    // 42 = 64.
    EXPECT_GE (title.left, 24);
    EXPECT_LT (title.right, 136);
    EXPECT_LT (title.bottom, 64) << "a second line would reach below the title's box";
}

TEST_F (Painting, TheChosenSoundIsSolidGreen)
{
    const auto image = paintAt (390);
    EXPECT_TRUE (near (image.getPixelAt (40, 282), juce::Colour (0xFF32695E), 12)) << "Still water, chosen";
    EXPECT_TRUE (near (image.getPixelAt (40, 338), juce::Colour (0xFFE1E8E0), 12)) << "Warm light";
}
} // namespace
