#pragma once

#include <cstdio>

// Counts what a thread must never do while it plays audio: every allocation and
// deallocation (global operator new/delete in all their forms and the C allocator) and
// every mutex or rwlock acquisition. The counting replaces the allocator and the lock
// entry points of the whole process, so it lives in its own executable.
//
// Only threads that armed themselves are counted, and only while armed: the harness arms
// an audio thread after prepareToPlay and disarms it around anything that is allowed to
// allocate (another prepareToPlay).
namespace rt_probe
{
struct Counts
{
    long long news = 0;          // operator new, new[], aligned and nothrow forms
    long long deletes = 0;       // operator delete, delete[], sized, aligned and nothrow forms
    long long mallocs = 0;       // malloc, calloc, realloc, memalign, posix_memalign, aligned_alloc, valloc, pvalloc
    long long frees = 0;         // free of a non-null pointer
    long long locks = 0;         // pthread_mutex_lock/trylock/timedlock/clocklock, pthread_rwlock_*lock

    long long total() const noexcept { return news + deletes + mallocs + frees + locks; }
};

void armThisThread() noexcept;
void disarmThisThread() noexcept;

Counts counts() noexcept;
void resetCounts() noexcept;

// The call stack of the first counted event of each kind since the last reset, written
// as raw frames with whatever symbol names the executable exports.
void printFirstEvents (std::FILE* out);
} // namespace rt_probe
