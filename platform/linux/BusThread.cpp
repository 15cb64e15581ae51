#include "platform/linux/BusThread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <ProjectInfo.h>

BusThread::BusThread()
    : fd (eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

BusThread::~BusThread()
{
    stopRequested = true;
    if (thread.joinable())
    {
        wake();
        thread.join();
    }
    if (fd >= 0)
        close (fd);
}

bool BusThread::start (std::function<void()> serve, const char* feature)
{
    if (fd < 0)
        return false;
    try
    {
        thread = std::thread (std::move (serve));
        return true;
    }
    catch (const std::system_error& e)
    {
        std::fprintf (stderr, "%s%s left out: no thread could be started (%s)\n", ProjectInfo::messagePrefix, feature,
                      std::strerror (e.code().value()));
        return false;
    }
}

void BusThread::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = write (fd, &one, sizeof (one));
}

void BusThread::drain()
{
    uint64_t wakeUps = 0;
    [[maybe_unused]] const auto drained = read (fd, &wakeUps, sizeof (wakeUps));
}
