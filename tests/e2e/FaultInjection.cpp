// libtessel-faults.so: faults of the system, loaded with LD_PRELOAD into a real program.
//   TESSEL_FAIL_THREADS=N    the Nth call of pthread_create fails with EAGAIN, as it does when
//                            the user may start no more processes; "N-" fails it and every later
//                            one; 0 fails none, and every call is counted on stderr
//   TESSEL_FAIL_FSYNC=1      fsync and fdatasync fail with EIO, as on a failing disk
// Each fault it makes is said on stderr, so a test can tell that it happened.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

namespace
{
struct Plan
{
    long threadToFail = -1;
    bool andLater = false;
    bool failSyncs = false;

    Plan()
    {
        if (const char* n = std::getenv ("TESSEL_FAIL_THREADS"))
        {
            char* end = nullptr;
            threadToFail = std::strtol (n, &end, 10);
            andLater = end != nullptr && *end == '-';
        }
        if (const char* s = std::getenv ("TESSEL_FAIL_FSYNC"))
            failSyncs = std::strcmp (s, "1") == 0;
    }
};

const Plan& plan()
{
    static const Plan p;
    return p;
}

std::atomic<long> threadsAsked { 0 };

void say (const char* what, long count, const char* outcome)
{
    char line[96];
    const int n = std::snprintf (line, sizeof (line), "tessel-faults: %s #%ld %s\n", what, count, outcome);
    [[maybe_unused]] const auto written = write (STDERR_FILENO, line, (size_t) n);
}

using CreateFn = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
using SyncFn = int (*) (int);
} // namespace

extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*start) (void*), void* argument)
{
    static const auto next = reinterpret_cast<CreateFn> (dlsym (RTLD_NEXT, "pthread_create"));
    const long number = threadsAsked.fetch_add (1) + 1;
    const auto& p = plan();
    if (p.threadToFail > 0 && (number == p.threadToFail || (p.andLater && number > p.threadToFail)))
    {
        say ("thread", number, "failed");
        return EAGAIN;
    }
    if (p.threadToFail == 0)
        say ("thread", number, "started");
    return next (thread, attributes, start, argument);
}

namespace
{
// fsync and fdatasync fail alike, each counting its own calls.
int syncOrFail (const char* what, SyncFn next, std::atomic<long>& count, int fd)
{
    if (plan().failSyncs)
    {
        say (what, count.fetch_add (1) + 1, "failed");
        errno = EIO;
        return -1;
    }
    return next (fd);
}
} // namespace

extern "C" int fsync (int fd)
{
    static const auto next = reinterpret_cast<SyncFn> (dlsym (RTLD_NEXT, "fsync"));
    static std::atomic<long> count { 0 };
    return syncOrFail ("fsync", next, count, fd);
}

extern "C" int fdatasync (int fd)
{
    static const auto next = reinterpret_cast<SyncFn> (dlsym (RTLD_NEXT, "fdatasync"));
    static std::atomic<long> count { 0 };
    return syncOrFail ("fdatasync", next, count, fd);
}
