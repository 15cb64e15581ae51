#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Every save of the settings passes here, whoever made the change (a click, a drag, the
// keyboard, a screen reader, a launch, the desktop's player controls), so that a flood of
// changes writes the file at most twice a second and never holds up the screen: a change
// long enough after the last write is written at once, a later one when the interval is up,
// together with whatever followed it. What is still held is written when the program quits or
// the system suspends it.
class SettingsSaver : private juce::Timer
{
public:
    explicit SettingsSaver (std::function<void()> writeTheFile);
    ~SettingsSaver() override;

    void changed();
    // Writes now, held changes or not: the writer finds out whether anything differs.
    void flush();

    static constexpr double intervalMs = 500.0;

private:
    void timerCallback() override;
    void writeNow();

    std::function<void()> write;
    bool held = false;
    double lastWriteMs = 0.0;
    bool written = false;
};
