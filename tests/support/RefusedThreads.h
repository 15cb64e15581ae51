#pragma once

namespace testing_support
{
// While one lives, every thread that the thread holding it tries to start is refused, as a
// system out of threads would (EAGAIN). Other threads start theirs as usual.
class RefusedThreads
{
public:
    RefusedThreads();
    ~RefusedThreads();

    RefusedThreads (const RefusedThreads&) = delete;
    RefusedThreads& operator= (const RefusedThreads&) = delete;

    // Starts refused so far, by all holders.
    static int refusals();
};
} // namespace testing_support
