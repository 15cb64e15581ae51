#pragma once

#include <string>

// The window needs a display that can be opened. Checked before the framework starts, because
// the framework, finding none, crashes while it places the first window.
//
// Empty when the display named by DISPLAY opens; otherwise one line that names the problem.
std::string displayProblem();
