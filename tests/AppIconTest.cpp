#include "desktop/AppIcon.h"

#include <gtest/gtest.h>

// The window's icon is drawn by the framework from the installed SVG, so the SVG must stay
// within what that parser understands: a ring of discs on a rounded off-white square.
TEST (AppIcon, DrawsTheDiscsOfTheInstalledDrawing)
{
    const auto icon = AppIcon::render (256);
    ASSERT_EQ (icon.getWidth(), 256);
    ASSERT_EQ (icon.getHeight(), 256);

    struct Probe { int x, y; juce::uint32 argb; };
    const Probe probes[] = {
        { 128, 128, 0xFFAEC9B6 },       // core
        { 128 + 64, 128, 0xFFDFE8DD },  // halo
        { 128, 128 - 87, 0xFF32695E },  // green ring
        { 128, 128 + 108, 0xFFF5F3EB }, // rounded square
        { 12, 12, 0x00000000 },         // outside the rounded corner
    };
    for (const auto& p : probes)
        EXPECT_EQ (icon.getPixelAt (p.x, p.y).getARGB(), p.argb) << p.x << "," << p.y;
}

TEST (AppIcon, ScalesToTheRequestedSize)
{
    const auto icon = AppIcon::render (16);
    ASSERT_EQ (icon.getWidth(), 16);
    EXPECT_EQ (icon.getPixelAt (8, 8).getARGB(), 0xFFAEC9B6u);
}
