#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class SerovinEngine;

// What the desktop system offers around the main window beyond the framework: the media keys
// with the desktop's player controls, notifications, and the screen reader's announcements.
// Each system's room says what it has; what a system lacks is left out and costs nothing.
class DesktopServices
{
public:
    // What the services act on, used on the message thread only.
    struct Host
    {
        SerovinEngine& engine;
        std::function<bool()> hasDevice;
        std::function<void()> raise;
        std::function<void()> quit;
        // Moves the volume control to an amount of 0..1, as the user would.
        std::function<void (double amount)> setVolume;
    };

    static std::unique_ptr<DesktopServices> start (juce::DocumentWindow& window, Host host);
    virtual ~DesktopServices() = default;

    // On the message thread, as often as the screen looks at the engine.
    virtual void update() = 0;
    // A desktop notification; never waits for the desktop.
    virtual void notify (const juce::String& summary, const juce::String& body) = 0;
    // Said by the screen reader, if one runs.
    virtual void announce (const juce::String& text) = 0;
};
