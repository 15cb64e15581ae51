/*
 * Pins the colours and fonts that CalmLook gives to JUCE's controls. Colours are read back through
 * findColour and compared with fixed ARGB values or, for ids that are to stay untouched, with a
 * plain LookAndFeel_V4; fonts are requested for controls of very different heights.
 */
#include "ui/CalmLook.h"

#include <gtest/gtest.h>

namespace
{
TEST (CalmLookColours, AreTheMutedGreens)
{
    const struct { int id; juce::uint32 argb; } table[] = {
        { juce::TextButton::buttonColourId, 0xFFE1E8E0 },   { juce::TextButton::buttonOnColourId, 0xFF32695E },
        { juce::TextButton::textColourOffId, 0xFF244D44 },  { juce::TextButton::textColourOnId, 0xFFFFFFFF },
        { juce::Slider::thumbColourId, 0xFF32695E },        { juce::Slider::trackColourId, 0xFF32695E },
        { juce::Slider::backgroundColourId, 0xFFD9DFD5 },   { juce::ComboBox::backgroundColourId, 0xFFFFFFFF },
        { juce::ComboBox::textColourId, 0xFF244D44 },       { juce::ComboBox::outlineColourId, 0xFFCCD8CE },
        { juce::ComboBox::arrowColourId, 0xFF244D44 },
    };
    CalmLook look;
    for (const auto& entry : table)
        EXPECT_EQ (look.findColour (entry.id), juce::Colour (entry.argb)) << std::hex << entry.id;

    // Taking the expected values from a fresh base look keeps this check independent of the
    // defaults in the JUCE that is linked.
    juce::LookAndFeel_V4 base;
    for (int id : { (int) juce::PopupMenu::backgroundColourId, (int) juce::ScrollBar::thumbColourId,
                    (int) juce::TooltipWindow::backgroundColourId })
        EXPECT_EQ (look.findColour (id), base.findColour (id)) << "left to the base: " << std::hex << id;
}

TEST (CalmLookFonts, AreOneSizeWhateverTheControl)
{
    CalmLook look;
    juce::TextButton button;
    // A font scaled from the button's height would differ between these values.
    for (int height : { 1, 32, 60, 400 })
    {
        const auto font = look.getTextButtonFont (button, height);
        EXPECT_EQ (font.getHeight(), 21.0f) << height;
        EXPECT_EQ (font.getStyleFlags(), juce::Font::plain);
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    }

    juce::ComboBox box;
    // The box is lower than the 22 expected of its font, so a font fitted to the box would fail.
    box.setSize (500, 10);
    const auto boxFont = look.getComboBoxFont (box);
    EXPECT_EQ (boxFont.getHeight(), 22.0f);
    EXPECT_EQ (boxFont.getStyleFlags(), juce::Font::plain);
}
} // namespace
