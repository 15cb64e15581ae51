#pragma once

#include <atomic>
#include <functional>
#include <thread>

// The thread a bus service runs on, with the eventfd that wakes it. The loop polls `wakeFd`
// beside its bus, calls `drain` after each poll, and ends soon after `stopping` turns true.
// Destroying it stops and joins the thread, so an owner declares it after everything the
// loop uses.
class BusThread
{
public:
    BusThread();
    ~BusThread();

    BusThread (const BusThread&) = delete;
    BusThread& operator= (const BusThread&) = delete;

    // Without its wake-up the thread could not be ended: no thread then. A thread the system
    // will not start (too many processes, no memory) leaves the feature out: one line on stderr
    // says which, and false comes back.
    bool start (std::function<void()> serve, const char* feature);
    // From any thread: the loop's poll returns.
    void wake();
    void drain();
    bool stopping() const { return stopRequested; }
    int wakeFd() const { return fd; }

private:
    int fd = -1;
    std::atomic<bool> stopRequested { false };
    std::thread thread;
};
