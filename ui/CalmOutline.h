#pragma once

#include "ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The focus outline of every window of the program: a rounded ring in the deep green, a
// little outside the focused control.
struct CalmOutline : juce::FocusOutline::OutlineWindowProperties
{
    juce::Rectangle<int> getOutlineBounds (juce::Component& focused) override
    {
        return focused.getScreenBounds().expanded (4);
    }

    void drawOutline (juce::Graphics& g, int width, int height) override
    {
        g.setColour (Palette::accent());
        g.drawRoundedRectangle (juce::Rectangle<float> ((float) width, (float) height).reduced (1.0f), 6.0f, 2.0f);
    }
};
