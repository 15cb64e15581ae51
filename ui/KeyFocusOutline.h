#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A window's focus outline, for those who move the focus with the keys. A click moves the
// focus too, and the news of a focus change comes later than the input that made it, so what
// counts is whether a key or a click came last.
class KeyFocusOutline : private juce::KeyListener,
                        private juce::FocusChangeListener
{
public:
    // Told of the keys and the focus by its owner.
    KeyFocusOutline() = default;
    // Hears the keys that reach `window` and follows the focus among its controls itself. Focus
    // elsewhere (an open list of the window's holds it for a while) leaves the outline where it
    // is: a window added or taken away meanwhile would close the list.
    explicit KeyFocusOutline (juce::Component& window);
    ~KeyFocusOutline() override;

    // A key reached the window.
    void noteKey() { lastKeyTime = juce::Time::getCurrentTime(); }

    // The focus is on `focused`, a control of the window: it gets the outline when a key moved
    // it there. Each control gets an outline of its own: one that moved on would stay a child
    // of the control it was made for, and be drawn in the wrong place beside another parent.
    void follow (juce::Component& focused);

    void clear() { outline = nullptr; }

private:
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void globalFocusChanged (juce::Component* focused) override;

    juce::Component* window = nullptr;
    juce::Time lastKeyTime;
    std::unique_ptr<juce::FocusOutline> outline;
};
