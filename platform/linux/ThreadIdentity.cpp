#include "platform/ThreadIdentity.h"

#include <juce_core/juce_core.h>

#include <unistd.h>

long ThreadIdentity::current() noexcept { return (long) gettid(); }

bool ThreadIdentity::hasEnded (long thread)
{
    // A thread that has returned leaves its process's task list at once.
    return ! juce::File ("/proc/self/task/" + juce::String (thread)).isDirectory();
}
