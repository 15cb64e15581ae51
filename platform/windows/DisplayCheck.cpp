#include "platform/DisplayCheck.h"

// A Windows desktop always has its display; the framework reads each monitor's scale itself.
std::string displayProblem()
{
    return {};
}

void followDesktopScale() {}
