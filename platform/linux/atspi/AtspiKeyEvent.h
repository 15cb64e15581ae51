#pragma once

#include "platform/linux/atspi/X11Keyboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <string>

// A key typed in the window as AT-SPI's device event controller hands it to a screen reader:
// the X key symbol and key code that the reader binds its commands to, the modifiers, and the
// text or the key's name.
struct AtspiKeyEvent
{
    uint32_t type = 0;  // pressed 0, released 1
    int32_t keysym = 0;
    int16_t keycode = 0;
    int16_t modifiers = 0;
    int32_t timestamp = 0;
    std::string text;
    bool isText = false;

    static AtspiKeyEvent from (const juce::KeyPress& key, bool pressed, X11Keyboard& keyboard);

    // The X key symbol that the framework read its key code from.
    static uint32_t keysymOf (const juce::KeyPress& key);
};
