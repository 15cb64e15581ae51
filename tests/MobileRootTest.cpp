/*
 * Checks how the root component arranges the scrolling screen and the Start button below it. The
 * tests resize the root and compare the bounds of the viewport, the view inside it and the button,
 * which belongs to the root so that it stays put while the view scrolls.
 */
#include "app/MobileRoot.h"
#include "support/GuiFixture.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
using Bounds = juce::Rectangle<int>;

// The temporary home is declared before the root, so it is in place when the root is built and is
// removed after it.
class Root : public testing_support::GuiFixture
{
protected:
    testing_support::TemporaryHome home;
    MobileRoot root;

    SerovinView& view() { return *root.getView(); }
    juce::Viewport& viewport() { return *view().findParentComponentOfClass<juce::Viewport>(); }
};

TEST_F (Root, ShowsTheScreenInAViewportAndPinsItsStartButton)
{
    ASSERT_NE (root.getView(), nullptr);
    EXPECT_EQ (viewport().getViewedComponent(), root.getView());
    EXPECT_EQ (viewport().getParentComponent(), &root);
    EXPECT_EQ (view().startButton.getParentComponent(), &root);
    // JUCE gives -1 for a component that is not a child.
    EXPECT_EQ (view().getIndexOfChildComponent (&view().startButton), -1);
    EXPECT_TRUE (viewport().isVerticalScrollBarShown());
    EXPECT_FALSE (viewport().isHorizontalScrollBarShown());
    // Child order is drawing order, so the button at 1 lies in front of the viewport at 0.
    EXPECT_EQ (root.getIndexOfChildComponent (&viewport()), 0);
    EXPECT_EQ (root.getIndexOfChildComponent (&view().startButton), 1);
}

TEST_F (Root, LaysOutBandColumnScreenAndButton)
{
    struct Case
    {
        int w, h;
        Bounds viewport;
        int screenHeight;
        Bounds start;
    };
    // The viewport ends 82 above the bottom and the button starts 71 above it: a height of 780
    // gives 698 and 709. The column is at most 820 wide, so at 1001 its left edge is 181 / 2 = 90.
    // The screen is as tall as the viewport but at least 836.
    const Case cases[] = {
        { 390, 780, { 0, 0, 390, 698 }, 836, { 24, 709, 342, 60 } },     // opening size
        { 320, 520, { 0, 0, 320, 438 }, 836, { 24, 449, 272, 60 } },     // the window's minimum
        { 407, 600, { 0, 0, 407, 518 }, 836, { 24, 529, 359, 60 } },     // below 408: w - 48 wide
        { 408, 600, { 0, 0, 408, 518 }, 836, { 24, 529, 360, 60 } },
        { 900, 800, { 40, 0, 820, 718 }, 836, { 270, 729, 360, 60 } },   // column stays 820, centred
        { 1100, 1200, { 140, 0, 820, 1118 }, 1118, { 370, 1129, 360, 60 } },
        { 1001, 700, { 90, 0, 820, 618 }, 836, { 320, 629, 360, 60 } },  // odd width truncates
        { 390, 1000, { 0, 0, 390, 918 }, 918, { 24, 929, 342, 60 } },    // taller: the screen follows
        { 390, 900, { 0, 0, 390, 818 }, 836, { 24, 829, 342, 60 } },
    };

    const int thickness = viewport().getScrollBarThickness();
    // With a thickness of 0 the width check below could not tell whether room was left for the
    // scroll bar.
    ASSERT_GT (thickness, 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << " x " << c.h);
        root.setSize (c.w, c.h);
        EXPECT_EQ (viewport().getBounds(), c.viewport);
        EXPECT_EQ (view().getWidth(), std::max (250, c.viewport.getWidth() - thickness));
        EXPECT_EQ (view().getHeight(), c.screenHeight);
        EXPECT_EQ (view().startButton.getBounds(), c.start);
    }
}

TEST_F (Root, ResizingOnlyTheHeightKeepsTheScreenWidth)
{
    root.setSize (600, 700);
    const int width = view().getWidth();
    // These give viewport heights of 438, 818 and 1118, on both sides of the screen's least height
    // of 836.
    for (int h : { 520, 900, 1200 })
    {
        root.setSize (600, h);
        EXPECT_EQ (view().getWidth(), width);
    }
}

TEST_F (Root, PaintsTheWindowBackground)
{
    root.setSize (1100, 900);
    const auto image = paint (root);
    // At 1100 wide the column starts at 140, and at 900 high the band starts at 818.
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colour (0xFFF5F3EB)) << "left of the column";
    EXPECT_EQ (image.getPixelAt (1090, 880), juce::Colour (0xFFF5F3EB)) << "in the band, right of the button";
}
} // namespace
