#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <utility>

namespace
{
constexpr int quitSignals[] = { SIGTERM, SIGINT, SIGHUP };

// Written by the handler, which may do nothing else that is not safe in a signal.
volatile sig_atomic_t writeEnd = -1;

void onSignal (int)
{
    const int saved = errno;
    const char byte = 1;
    const auto written = write (writeEnd, &byte, 1);
    (void) written;
    errno = saved;
}
} // namespace

// The handler only wakes the message thread, through a pipe whose far end the event loop reads.
struct QuitSignals::Handlers
{
    std::function<void()> quit;
    int readEnd = -1;
    struct sigaction previous[3] {};
};

QuitSignals::QuitSignals (std::function<void()> onQuit) : handlers (std::make_unique<Handlers>())
{
    auto& h = *handlers;
    h.quit = std::move (onQuit);
    int ends[2];
    if (pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    h.readEnd = ends[0];
    writeEnd = ends[1];

    juce::LinuxEventLoop::registerFdCallback (h.readEnd, [&h] (int fd)
    {
        char bytes[64];
        while (read (fd, bytes, sizeof (bytes)) > 0) {}
        if (h.quit)
            h.quit();
    });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        sigaction (quitSignals[i], &action, &h.previous[i]);
}

QuitSignals::~QuitSignals()
{
    const auto& h = *handlers;
    if (h.readEnd < 0)
        return;
    for (int i = 0; i < 3; ++i)
        sigaction (quitSignals[i], &h.previous[i], nullptr);
    juce::LinuxEventLoop::unregisterFdCallback (h.readEnd);
    close (h.readEnd);
    close (writeEnd);
    writeEnd = -1;
}
