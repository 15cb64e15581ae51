#pragma once

#include <string>

// The window needs a display that can be opened. Checked before the framework starts, because
// the framework, finding none, crashes while it places the first window.
//
// Empty when the display named by DISPLAY opens; otherwise one line that names the problem.
std::string displayProblem();

// Before the first window: the desktop's scale for the framework's windows, where the system
// publishes it in a way of its own (GDK_SCALE and the X settings on Linux; Windows gives each
// monitor's scale to the framework itself).
void followDesktopScale();
