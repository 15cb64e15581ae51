#pragma once

#include <functional>
#include <signal.h>

// The signals that ask a program to end (SIGTERM from a session or `kill`, SIGINT from a
// terminal's Ctrl+C, SIGHUP from a closed terminal) end it through its own quit: the handler
// only wakes the message thread, which then calls `onQuit` as a click on the close button
// would. While this object lives it is the only one; it gives the signals back as they were.
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuit);
    ~QuitSignals();

private:
    std::function<void()> quit;
    int readEnd = -1;
    struct sigaction previous[3] {};

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;
};
