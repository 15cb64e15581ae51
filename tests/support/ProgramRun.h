#pragma once

#include <juce_core/juce_core.h>

namespace testing_support
{
// A program run to its end: its exit status, as a shell reports it (128 + the signal when a
// signal ended it, so a crash never reads as success), and everything it wrote to stdout and
// stderr. -1 when it could not be started or did not end in time.
struct ProgramRun
{
    int exitCode = -1;
    juce::String output;
};

ProgramRun runProgram (const juce::StringArray& command, int timeoutMilliseconds = 120000);
} // namespace testing_support
