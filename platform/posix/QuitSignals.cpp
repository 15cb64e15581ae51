#include "platform/posix/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <fcntl.h>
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

QuitSignals::QuitSignals (std::function<void()> onQuit) : quit (std::move (onQuit))
{
    int ends[2];
    if (pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = ends[0];
    writeEnd = ends[1];

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int fd)
    {
        char bytes[64];
        while (read (fd, bytes, sizeof (bytes)) > 0) {}
        if (quit)
            quit();
    });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        sigaction (quitSignals[i], &action, &previous[i]);
}

QuitSignals::~QuitSignals()
{
    if (readEnd < 0)
        return;
    for (int i = 0; i < 3; ++i)
        sigaction (quitSignals[i], &previous[i], nullptr);
    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    close (readEnd);
    close (writeEnd);
    writeEnd = -1;
}
