#pragma once

// The system's own number for a thread, which its tools (top, /proc, a debugger) show, and
// whether the thread it names has ended.
namespace ThreadIdentity
{
// The calling thread's number; never 0. Makes no allocation and takes no lock, so that the
// audio callback may ask it.
long current() noexcept;
// Whether the thread of this process with that number has returned, joined or not. False
// where the system cannot tell without a handle on the thread.
bool hasEnded (long thread);
} // namespace ThreadIdentity
