#include "support/ProgramRun.h"

namespace testing_support
{
ProgramRun runProgram (const juce::StringArray& command, int timeoutMilliseconds)
{
    // Through sh, because the framework reads the exit code of a process a signal ended as 0;
    // and as one quoted line, because the framework drops empty arguments.
    juce::StringArray quoted;
    for (const auto& word : command)
        quoted.add ("'" + word.replace ("'", "'\\''") + "'");
    juce::ChildProcess child;
    ProgramRun result;
    if (! child.start (juce::StringArray { "sh", "-c", quoted.joinIntoString (" ") },
                       juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    result.output = child.readAllProcessOutput();
    if (child.waitForProcessToFinish (timeoutMilliseconds))
        result.exitCode = (int) child.getExitCode();
    else
        child.kill();
    return result;
}
} // namespace testing_support
