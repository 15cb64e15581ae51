#pragma once

#include <functional>
#include <memory>

// The system's requests to end the program (on POSIX systems SIGTERM from a session or `kill`,
// SIGINT from a terminal's Ctrl+C, SIGHUP from a closed terminal) end it through its own quit:
// the message thread calls `onQuit` as a click on the close button would. While this object
// lives it is the only one; it gives the requests back to their former handling when it ends.
// Each system's room implements it.
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuit);
    ~QuitSignals();

private:
    struct Handlers;
    std::unique_ptr<Handlers> handlers;

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;
};
