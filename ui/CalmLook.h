#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The session screen's look: muted greens on a warm off-white.
class CalmLook : public juce::LookAndFeel_V4
{
public:
    CalmLook();
    ~CalmLook() override;
};
