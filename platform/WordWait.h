#pragma once

#include <cstdint>

// A thread's sleep on a 32-bit word until another thread changes it and wakes it: Linux's
// futex, Windows' WaitOnAddress. Neither allocates nor takes a lock of the program's own.
namespace WordWait
{
// Sleeps while *word still holds `expected`; returns at once when it does not (and may
// return early, as both systems may).
void waitWhileEqual (uint32_t* word, uint32_t expected) noexcept;
// Wakes one thread asleep on the word.
void wakeOne (uint32_t* word) noexcept;
} // namespace WordWait
