#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The session screen's look: muted greens on a warm off-white, and larger text than the
// framework's in buttons and the length box.
class CalmLook : public juce::LookAndFeel_V4
{
public:
    CalmLook();
    ~CalmLook() override;

    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
};
