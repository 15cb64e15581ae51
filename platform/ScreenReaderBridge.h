#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// What brings the window to the desktop's screen readers where the framework does not: its
// accessibility handlers served to the reader, their changes sent as events, and what the
// program announces spoken. Each system's room implements it (Linux: AT-SPI). A system whose
// framework speaks to its screen reader itself needs none.
class ScreenReaderBridge
{
public:
    // The bridge for `window` on the system built for; none (nullptr) where the framework
    // serves the screen reader itself.
    static std::unique_ptr<ScreenReaderBridge> create (juce::Component& window, const juce::String& applicationName);

    virtual ~ScreenReaderBridge() = default;

    // Spoken by a running screen reader once, however often the window is read.
    virtual void announce (const juce::String& text) = 0;
};
