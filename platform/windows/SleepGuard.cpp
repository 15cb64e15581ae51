#include "platform/SleepGuard.h"

#include <windows.h>

// Windows keeps the system from sleeping while the thread that asked says so (here the message
// thread, which asks and releases); the screen may still turn off.
struct SleepGuard::Guard
{
    bool held = false;
};

SleepGuard::SleepGuard (std::string) : guard (std::make_unique<Guard>()) {}

SleepGuard::~SleepGuard()
{
    hold (false, 0);
}

void SleepGuard::hold (bool shouldHold, unsigned long)
{
    if (shouldHold == guard->held)
        return;
    SetThreadExecutionState (shouldHold ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
    guard->held = shouldHold;
}

std::string SleepGuard::heldThrough() const
{
    return guard->held ? "SetThreadExecutionState" : "";
}
