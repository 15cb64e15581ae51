#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's icon: the same drawing that is installed for the desktop, compiled in.
class AppIcon
{
public:
    static const char* const svg;

    // A square image of the icon, transparent around its rounded corners.
    static juce::Image render (int size);

    // Shows the icon for a window on the desktop (task bar, window switcher); does nothing
    // for a window that is not on screen.
    static void showOn (juce::Component& window);

    // The installed icon for the desktop to show beside the program's name (a bitmap first,
    // the drawing otherwise), looked for beside this executable's prefix and in the
    // freedesktop data folders; a file that does not exist when none is installed.
    static juce::File findInstalled();
};
