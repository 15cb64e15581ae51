#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testing_support
{
// Headless, the desktop has no display, and a window cannot centre itself on none: this
// gives the desktop one 1280 by 1024 display, once.
inline void provideHeadlessDisplay()
{
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    if (displays.getPrimaryDisplay() != nullptr)
        return;

    juce::Displays::Display screen {};
    screen.isMain = true;
    screen.totalArea = screen.userArea = { 0, 0, 1280, 1024 };
    screen.scale = 1.0;
    screen.dpi = 96.0;
    displays.displays.add (screen);
}
} // namespace testing_support
