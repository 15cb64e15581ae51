#include "platform/DisplayCheck.h"

#include <juce_core/juce_core.h>

#include <ProjectInfo.h>

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
 #include <cstdlib>
#endif

std::string displayProblem()
{
#if JUCE_LINUX || JUCE_BSD
    const std::string intro = std::string (ProjectInfo::name) + " needs a graphical display; ";
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == '\0')
        return intro + "DISPLAY is not set";

    // Opened and closed again at once: the framework makes its own connection.
    Display* display = XOpenDisplay (name);
    if (display == nullptr)
        return intro + "cannot open display " + name;
    XCloseDisplay (display);
#endif
    return {};
}
