#pragma once

#include "ui/SerovinView.h"

#include <stdexcept>

namespace testing_support
{
// The viewport that scrolls the session screen.
inline juce::Viewport& viewportOf (SerovinView& view)
{
    return *view.findParentComponentOfClass<juce::Viewport>();
}

// One of the screen's sliders by its name; a test that names a slider the screen lacks fails.
inline juce::Slider& sliderOf (SerovinView& view, const juce::String& name)
{
    for (auto* c : view.getChildren())
        if (auto* s = dynamic_cast<juce::Slider*> (c); s != nullptr && s->getName() == name)
            return *s;
    throw std::runtime_error ("no such slider");
}
} // namespace testing_support
