#pragma once

#include <cstdint>
#include <string>

// The display's keyboard as X names it, for handing keys on to a screen reader: the key code
// that a key symbol sits on and the symbol's name. Connects to the display on first use.
class X11Keyboard
{
public:
    X11Keyboard() = default;
    ~X11Keyboard();
    X11Keyboard (const X11Keyboard&) = delete;
    X11Keyboard& operator= (const X11Keyboard&) = delete;

    int keycodeOf (uint32_t keysym);
    static std::string nameOf (uint32_t keysym);

private:
    void* display = nullptr;
};
