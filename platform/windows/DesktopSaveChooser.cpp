#include "platform/DesktopSaveChooser.h"

// Windows has no desktop service of its own for this: the framework's chooser is Windows'
// own save dialog, so the answer is at once that the window should ask with it.
std::unique_ptr<DesktopSaveChooser> DesktopSaveChooser::ask (const Question&, Answer answer)
{
    answer (Outcome::unavailable, {});
    return nullptr;
}
