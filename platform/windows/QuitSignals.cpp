#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <windows.h>

#include <atomic>

namespace
{
// Windows runs the console's handler on a thread of its own; the quit is the message
// thread's. The session's end and a logoff reach the window itself, through the framework.
std::atomic<bool> following { false };
std::function<void()>* quitHandler = nullptr;

BOOL WINAPI onConsoleEvent (DWORD event)
{
    if (! following.load())
        return FALSE;
    auto* quit = quitHandler;
    juce::MessageManager::callAsync ([quit] {
        if (following.load() && quit != nullptr)
            (*quit)();
    });
    // A console being closed ends the process when this returns: it waits for the quit,
    // which ends the process first, within the few seconds Windows gives.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep (5000);
    return TRUE;
}

} // namespace

// What the console's handler calls, through the message thread.
struct QuitSignals::Handlers
{
    std::function<void()> quit;
};

QuitSignals::QuitSignals (std::function<void()> onQuit) : handlers (std::make_unique<Handlers>())
{
    handlers->quit = std::move (onQuit);
    quitHandler = &handlers->quit;
    following.store (true);
    SetConsoleCtrlHandler (onConsoleEvent, TRUE);
}

QuitSignals::~QuitSignals()
{
    following.store (false);
    SetConsoleCtrlHandler (onConsoleEvent, FALSE);
}
