#pragma once

#include "ui/KeyFocusOutline.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Keyboard use of the main window. Space starts and stops a session exactly as a click on
// the start button does, wherever the focus is in the window: the framework's buttons take
// Return, its sliders and boxes the arrow keys, so Space reaches the window unless a focused
// control has used it; on a focused drop-down list Space and Alt+Down open it. The platform's quit shortcut (Ctrl+Q) quits. Every control is reached
// with Tab, also from a window where nothing has the focus yet, is scrolled into view when
// it gets the focus, and shows a calm outline while the keyboard moved the focus there.
class KeyboardAccess : public juce::KeyListener, private juce::FocusChangeListener
{
public:
    KeyboardAccess (juce::Component& window, juce::Button& startButton, std::function<void()> quit);
    ~KeyboardAccess() override;

    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* origin) override;

private:
    void globalFocusChanged (juce::Component* focused) override;
    void prepareControls (juce::Component& parent);
    bool focusFirstControl (bool backwards);
    static void scrollIntoView (juce::Component& focused);

    juce::Component& window;
    juce::Button& startButton;
    std::function<void()> quit;
    bool spaceHeld = false;
    KeyFocusOutline outline;
};
