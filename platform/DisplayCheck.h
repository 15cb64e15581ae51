#pragma once

#include <string>

// The window needs a display that can be opened. Checked before the framework starts, because
// the framework, finding none, crashes while it places the first window.
//
// Empty when the window system's display opens (X11: the one named by DISPLAY); otherwise one
// line that names the problem. Each system's room implements it.
std::string displayProblem();

// Before the first window: has the framework draw the whole program at the scale the desktop
// asks for where the framework would not find it itself (Linux: GDK_SCALE under a bare window
// manager, which publishes no scale of its own).
void followDesktopScale();
