#include "platform/linux/DisplayScale.h"

#include "platform/DisplayCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>
#include <string>

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
#endif

namespace
{
constexpr const char* scaleSetting = "Gdk/WindowScalingFactor";

#if JUCE_LINUX || JUCE_BSD
// Whether an XSETTINGS manager runs on the default screen and publishes a window scale. A
// connection of its own, opened and closed at once, as the display check does.
bool desktopPublishesScale()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    bool published = false;
    const std::string selection = "_XSETTINGS_S" + std::to_string (DefaultScreen (display));
    const Window manager = XGetSelectionOwner (display, XInternAtom (display, selection.c_str(), False));
    if (manager != None)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, manager, XInternAtom (display, "_XSETTINGS_SETTINGS", False), 0, 65536,
                                False, AnyPropertyType, &type, &format, &count, &remaining, &data) == Success
            && data != nullptr)
        {
            published = format == 8 && DisplayScale::windowScaleIn (data, count).has_value();
            XFree (data);
        }
    }
    XCloseDisplay (display);
    return published;
}
#endif
} // namespace

void DisplayScale::followGdkScale()
{
#if JUCE_LINUX || JUCE_BSD
    const char* gdkScale = std::getenv ("GDK_SCALE");
    if (gdkScale == nullptr)
        return;
    const auto* screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const double factor = globalFactorFor (gdkScale, desktopPublishesScale(), screen != nullptr ? screen->scale : 1.0);
    if (factor != 1.0)
        juce::Desktop::getInstance().setGlobalScaleFactor ((float) factor);
#endif
}

double DisplayScale::globalFactorFor (const char* gdkScale, bool published, double screenScale)
{
    if (gdkScale == nullptr || published || ! (screenScale > 0.0))
        return 1.0;
    // As GTK reads it: the whole number it starts with.
    const long wanted = std::strtol (gdkScale, nullptr, 10);
    return wanted >= 1 ? (double) wanted / screenScale : 1.0;
}

std::optional<int> DisplayScale::windowScaleIn (const uint8_t* settings, size_t size)
{
    // The XSETTINGS wire format: a byte order, 3 unused bytes, a serial and the number of
    // settings; then each setting: its type, an unused byte, the length of its name, the name
    // padded to 4 bytes, a serial, and its value (an integer, a string or a colour).
    if (settings == nullptr || size < 12)
        return std::nullopt;
    const bool mostSignificantFirst = settings[0] == 1; // X11's MSBFirst
    auto card = [&] (size_t at, int bytes) {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
        {
            const uint32_t byte = settings[at + (size_t) (mostSignificantFirst ? i : bytes - 1 - i)];
            value = (value << 8) | byte;
        }
        return value;
    };
    auto padded = [] (size_t length) { return (length + 3) & ~(size_t) 3; };

    const uint32_t count = card (8, 4);
    size_t at = 12;
    for (uint32_t n = 0; n < count; ++n)
    {
        if (at + 4 > size)
            return std::nullopt;
        const uint8_t type = settings[at];
        const size_t nameLength = card (at + 2, 2);
        const size_t name = at + 4;
        const size_t value = name + padded (nameLength) + 4;
        if (value > size)
            return std::nullopt;

        size_t valueLength = 0;
        switch (type)
        {
            case 0: valueLength = 4; break;
            case 1:
                if (value + 4 > size)
                    return std::nullopt;
                valueLength = 4 + padded (card (value, 4));
                break;
            case 2: valueLength = 8; break;
            default: return std::nullopt;
        }
        if (value + valueLength > size)
            return std::nullopt;

        if (type == 0 && nameLength == std::strlen (scaleSetting)
            && std::memcmp (settings + name, scaleSetting, nameLength) == 0)
        {
            const auto scale = (int32_t) card (value, 4);
            return scale >= 1 ? std::optional<int> (scale) : std::nullopt;
        }
        at = value + valueLength;
    }
    return std::nullopt;
}

void followDesktopScale()
{
    DisplayScale::followGdkScale();
}
