#pragma once

#include <string>

// The window needs a display that can be opened. Checked before the framework starts, because
// the framework, finding none, crashes while it places the first window.
//
// Empty when the window system's display opens (X11: the one named by DISPLAY); otherwise one
// line that names the problem. Each system's room implements it.
std::string displayProblem();
