#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// How large the window is drawn on a high-resolution screen. The framework follows the scale
// that GNOME, KDE and Xfce publish in their XSETTINGS (Gdk/WindowScalingFactor); under a bare
// window manager nobody publishes one, and GDK_SCALE, which GTK programs follow there, is the
// only word on it, so the program follows it too.
class DisplayScale
{
public:
    // Before the first window: where GDK_SCALE is set and the desktop publishes no scale, the
    // whole program is drawn at GDK_SCALE.
    static void followGdkScale();

    // The factor to give the framework on top of the screen's own scale (`screenScale`, what
    // the framework found): GDK_SCALE's whole number where it is one of at least 1 and
    // `published` is false, divided by the screen's scale; 1 otherwise.
    static double globalFactorFor (const char* gdkScale, bool published, double screenScale);

    // The window scale in the settings an XSETTINGS manager publishes (the property's bytes as
    // the manager wrote them), if it publishes one of at least 1.
    static std::optional<int> windowScaleIn (const uint8_t* settings, size_t size);
};
