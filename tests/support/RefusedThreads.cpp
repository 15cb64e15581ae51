#include "support/RefusedThreads.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>

namespace
{
thread_local int holders = 0;
std::atomic<int> refused { 0 };

using Create = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
} // namespace

// Defined in the test executable, this comes before the C library's for every caller in
// the process, the standard library's std::thread among them.
extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*start) (void*),
                               void* argument) noexcept
{
    if (holders > 0)
    {
        refused.fetch_add (1);
        return EAGAIN;
    }
    static const auto real = reinterpret_cast<Create> (dlsym (RTLD_NEXT, "pthread_create"));
    return real (thread, attributes, start, argument);
}

namespace testing_support
{
RefusedThreads::RefusedThreads()
{
    ++holders;
}

RefusedThreads::~RefusedThreads()
{
    --holders;
}

int RefusedThreads::refusals()
{
    return refused.load();
}
} // namespace testing_support
