/*
 * Fills in the widgets' default colours once, at construction, and answers the framework's font
 * queries with fixed sizes; a colour set on a component itself still wins, as on the start button.
 */
#include "ui/CalmLook.h"

#include "ui/Palette.h"

CalmLook::CalmLook()
{
    setColour (juce::TextButton::buttonColourId, Palette::button());
    // Drawn while a button's toggle state is on, as for the chosen sound.
    setColour (juce::TextButton::buttonOnColourId, Palette::accent());
    setColour (juce::TextButton::textColourOffId, Palette::controlText());
    setColour (juce::TextButton::textColourOnId, Palette::white());
    setColour (juce::Slider::thumbColourId, Palette::accent());
    setColour (juce::Slider::trackColourId, Palette::accent());
    setColour (juce::Slider::backgroundColourId, Palette::sliderTrack());
    setColour (juce::ComboBox::backgroundColourId, Palette::white());
    setColour (juce::ComboBox::textColourId, Palette::controlText());
    setColour (juce::ComboBox::outlineColourId, Palette::outline());
    setColour (juce::ComboBox::arrowColourId, Palette::controlText());
}

CalmLook::~CalmLook() = default;

juce::Font CalmLook::getTextButtonFont (juce::TextButton&, int)
{
    // The button's height plays no part, so 21 has to fit the lowest one, 32 in the narrow layout.
    return juce::Font (21.0f);
}

juce::Font CalmLook::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (22.0f);
}
