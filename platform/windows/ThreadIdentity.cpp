#include "platform/ThreadIdentity.h"

#include <windows.h>

long ThreadIdentity::current() noexcept { return (long) GetCurrentThreadId(); }

// Windows lists no threads by number; the watchdog waits for the device to fall quiet instead.
bool ThreadIdentity::hasEnded (long) { return false; }
