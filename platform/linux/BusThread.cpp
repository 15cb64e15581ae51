#include "platform/linux/BusThread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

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

void BusThread::start (std::function<void()> serve)
{
    if (fd >= 0)
        thread = std::thread (std::move (serve));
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
