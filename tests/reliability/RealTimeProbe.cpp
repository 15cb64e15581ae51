/*
 * Stands in for the process's allocation functions and pthread lock calls, counting those made on
 * armed threads before passing them on. Each replacement calls note, then forwards: allocations to
 * glibc's __libc_ functions, locks to the next definition that dlsym finds. Arming is per thread,
 * while the tallies and first call stacks are shared by the whole process. A run resets the
 * counts, arms the thread under test, disarms it, and then reads the counts and prints the stacks.
 */
#include "RealTimeProbe.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>
#include <new>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

// glibc's own allocator, reachable under these names, so the replacements below can
// forward to it without looking anything up.
extern "C"
{
void* __libc_malloc (size_t);
void __libc_free (void*);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void* __libc_valloc (size_t);
void* __libc_pvalloc (size_t);
}

namespace
{
enum Kind { newKind, deleteKind, mallocKind, freeKind, lockKind, kindCount };
// Indexed by Kind, so the order here must follow the enum.
const char* const kindNames[kindCount] = { "operator new", "operator delete", "malloc", "free", "lock" };

constexpr int maxFrames = 48;

std::atomic<long long> tally[kindCount];
std::atomic<bool> captured[kindCount];
// One stack per kind, with firstDepth holding how many of its maxFrames slots backtrace filled.
void* firstFrames[kindCount][maxFrames];
int firstDepth[kindCount];

// Both flags belong to the calling thread, so arming an audio thread leaves allocations on other
// threads uncounted.
thread_local bool armed = false;
thread_local bool capturing = false;

void note (Kind kind) noexcept
{
    if (! armed || capturing)
        return;

    // Relaxed order is enough for a plain tally: no other data is published through it.
    tally[kind].fetch_add (1, std::memory_order_relaxed);

    // exchange lets just one caller per kind see false, so two armed threads do not write the same
    // firstFrames row. Later events of that kind only raise the tally.
    if (! captured[kind].exchange (true))
    {
        // backtrace itself may allocate or lock; none of that is the audio path's doing.
        capturing = true;
        firstDepth[kind] = backtrace (firstFrames[kind], maxFrames);
        capturing = false;
    }
}

// Calls __libc_malloc instead of malloc so that one new counts as one newKind and not also as a
// mallocKind. A zero size becomes 1 because new must return a non-null pointer, whereas a null
// here is taken as out of memory.
void* allocateOrThrow (std::size_t size)
{
    void* p = __libc_malloc (size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    void* p = __libc_memalign ((std::size_t) alignment, size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

// Shared by all the delete forms, aligned ones included, since __libc_free also takes blocks from
// __libc_memalign. Deleting null returns before note and leaves the tally alone.
void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    note (deleteKind);
    __libc_free (p);
}

// The real lock entry points, looked up on first use in the library that defines them.
// Locks are taken before main, so no static object can hold them; dlsym itself does not
// come back through these entry points.
template <typename Fn>
Fn real (std::atomic<Fn>& slot, const char* name) noexcept
{
    // Threads that meet an empty slot together look up the same name and store the same address,
    // so the order of their stores does not matter.
    Fn fn = slot.load (std::memory_order_relaxed);
    if (fn == nullptr)
    {
        // RTLD_NEXT skips the definition in this executable; a lookup that found it again would
        // make the lock call itself without end.
        fn = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
        slot.store (fn, std::memory_order_relaxed);
    }
    return fn;
}

using MutexFn = int (*) (pthread_mutex_t*);
using MutexTimedFn = int (*) (pthread_mutex_t*, const timespec*);
using MutexClockFn = int (*) (pthread_mutex_t*, clockid_t, const timespec*);
using RwFn = int (*) (pthread_rwlock_t*);

std::atomic<MutexFn> mutexLock, mutexTryLock;
std::atomic<MutexTimedFn> mutexTimedLock;
std::atomic<MutexClockFn> mutexClockLock;
std::atomic<RwFn> readLock, writeLock, tryReadLock, tryWriteLock;

// backtrace loads the unwinder on first use; do that now, unarmed.
[[maybe_unused]] const int unwinderLoaded = [] {
    void* frames[2];
    return backtrace (frames, 2);
}();
} // namespace

namespace rt_probe
{
void armThisThread() noexcept { armed = true; }
void disarmThisThread() noexcept { armed = false; }

// The tallies are loaded one after another, so the figures belong to one moment only when no armed
// thread is still running.
Counts counts() noexcept
{
    Counts c;
    c.news = tally[newKind].load();
    c.deletes = tally[deleteKind].load();
    c.mallocs = tally[mallocKind].load();
    c.frees = tally[freeKind].load();
    c.locks = tally[lockKind].load();
    return c;
}

void resetCounts() noexcept
{
    for (int k = 0; k < kindCount; ++k)
    {
        // Clearing captured as well lets the next event of each kind record a fresh stack over the
        // old one.
        tally[k].store (0);
        captured[k].store (false);
    }
}

void printFirstEvents (std::FILE* out)
{
    for (int k = 0; k < kindCount; ++k)
    {
        if (! captured[k].load() || tally[k].load() == 0)
            continue;
        std::fprintf (out, "first %s on an armed thread:\n", kindNames[k]);
        // backtrace_symbols_fd writes straight to the descriptor, past the stream's buffer;
        // without the flush the heading could appear after its stack.
        std::fflush (out);
        backtrace_symbols_fd (firstFrames[k], firstDepth[k], fileno (out));
    }
}
} // namespace rt_probe

// ---- global operator new and delete --------------------------------------------------

void* operator new (std::size_t size) { note (newKind); return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { note (newKind); return allocateOrThrow (size); }
// The nothrow forms hand back null on failure, so they bypass the throwing helpers but keep the
// same zero-size rule.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { note (newKind); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { note (newKind); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a) { note (newKind); return allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { note (newKind); return allocateAlignedOrThrow (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { note (newKind); return __libc_memalign ((std::size_t) a, size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { note (newKind); return __libc_memalign ((std::size_t) a, size == 0 ? 1 : size); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }

// ---- the C allocator, replaced for every library in the process ------------------------

extern "C"
{
void* malloc (size_t size) noexcept { note (mallocKind); return __libc_malloc (size); }
void* calloc (size_t n, size_t size) noexcept { note (mallocKind); return __libc_calloc (n, size); }
// A realloc counts as one malloc event, even when it moves the block and gives up the old one.
void* realloc (void* p, size_t size) noexcept { note (mallocKind); return __libc_realloc (p, size); }
void* memalign (size_t alignment, size_t size) noexcept { note (mallocKind); return __libc_memalign (alignment, size); }
void* aligned_alloc (size_t alignment, size_t size) noexcept { note (mallocKind); return __libc_memalign (alignment, size); }
void* valloc (size_t size) noexcept { note (mallocKind); return __libc_valloc (size); }
void* pvalloc (size_t size) noexcept { note (mallocKind); return __libc_pvalloc (size); }

int posix_memalign (void** out, size_t alignment, size_t size) noexcept
{
    note (mallocKind);
    // The alignment must be a power of two and at least the size of a pointer. For 24, 24 & 23 is
    // 16, so it is refused; for 16, 16 & 15 is 0, so it passes. Errors come back as the return
    // value, and out is written only on success.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void* reallocarray (void* p, size_t n, size_t size) noexcept
{
    note (mallocKind);
    size_t bytes = 0;
    // With a 64-bit size_t, n and size of 2^32 each would wrap to 0 bytes. The overflow check
    // returns null instead and leaves the block at p as it was.
    if (__builtin_mul_overflow (n, size, &bytes))
    {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc (p, bytes);
}

void free (void* p) noexcept
{
    // free of null does nothing, so it is not counted, matching release.
    if (p != nullptr)
        note (freeKind);
    __libc_free (p);
}

// ---- locks: std::mutex, juce::CriticalSection and the C library all come through here ---

int pthread_mutex_lock (pthread_mutex_t* m) noexcept { note (lockKind); return real (mutexLock, "pthread_mutex_lock") (m); }
// note runs before the attempt, so a trylock that finds the mutex busy counts just like one that
// takes it.
int pthread_mutex_trylock (pthread_mutex_t* m) noexcept { note (lockKind); return real (mutexTryLock, "pthread_mutex_trylock") (m); }
int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t) noexcept { note (lockKind); return real (mutexTimedLock, "pthread_mutex_timedlock") (m, t); }
int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t c, const timespec* t) noexcept { note (lockKind); return real (mutexClockLock, "pthread_mutex_clocklock") (m, c, t); }
int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept { note (lockKind); return real (readLock, "pthread_rwlock_rdlock") (l); }
int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept { note (lockKind); return real (writeLock, "pthread_rwlock_wrlock") (l); }
int pthread_rwlock_tryrdlock (pthread_rwlock_t* l) noexcept { note (lockKind); return real (tryReadLock, "pthread_rwlock_tryrdlock") (l); }
int pthread_rwlock_trywrlock (pthread_rwlock_t* l) noexcept { note (lockKind); return real (tryWriteLock, "pthread_rwlock_trywrlock") (l); }
}
