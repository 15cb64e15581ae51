#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A window's focus outline, for those who move the focus with the keys. A click moves the
// focus too, and the news of a focus change comes later than the input that made it, so what
// counts is whether a key or a click came last.
class KeyFocusOutline
{
public:
    // A key reached the window.
    void keyPressed() { lastKeyTime = juce::Time::getCurrentTime(); }

    // The focus is on `focused`, a control of the window: it gets the outline when a key moved
    // it there. Each control gets an outline of its own: one that moved on would stay a child
    // of the control it was made for, and be drawn in the wrong place beside another parent.
    void follow (juce::Component& focused);

    void clear() { outline = nullptr; }

private:
    juce::Time lastKeyTime;
    std::unique_ptr<juce::FocusOutline> outline;
};
