#include "platform/linux/atspi/X11Keyboard.h"

#include <X11/Xlib.h>

X11Keyboard::~X11Keyboard()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

int X11Keyboard::keycodeOf (uint32_t keysym)
{
    if (display == nullptr)
        display = XOpenDisplay (nullptr);
    return display != nullptr ? (int) XKeysymToKeycode (static_cast<Display*> (display), (KeySym) keysym) : 0;
}

std::string X11Keyboard::nameOf (uint32_t keysym)
{
    const char* name = XKeysymToString ((KeySym) keysym);
    return name != nullptr ? name : std::string();
}
