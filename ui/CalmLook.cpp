#include "ui/CalmLook.h"

CalmLook::CalmLook()
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xFFE1E8E0));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xFF32695E));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xFF244D44));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xFFFFFFFF));
    setColour (juce::Slider::thumbColourId, juce::Colour (0xFF32695E));
    setColour (juce::Slider::trackColourId, juce::Colour (0xFF32695E));
    setColour (juce::Slider::backgroundColourId, juce::Colour (0xFFD9DFD5));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xFFFFFFFF));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xFF244D44));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xFFCCD8CE));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xFF244D44));
}

CalmLook::~CalmLook() = default;

juce::Font CalmLook::getTextButtonFont (juce::TextButton&, int)
{
    return juce::Font (21.0f);
}

juce::Font CalmLook::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (22.0f);
}
