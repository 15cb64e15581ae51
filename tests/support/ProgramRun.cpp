#include "support/ProgramRun.h"

namespace testing_support
{
ProgramRun runProgram (const juce::StringArray& command, int timeoutMilliseconds)
{
    juce::ChildProcess child;
    ProgramRun result;
#if defined(_WIN32)
    // Windows has no signals to hide an exit code, and the framework quotes each argument.
    const juce::StringArray& line = command;
#else
    // Through sh, because the framework reads the exit code of a process a signal ended as 0;
    // and as one quoted line, because the framework drops empty arguments.
    juce::StringArray quoted;
    for (const auto& word : command)
        quoted.add ("'" + word.replace ("'", "'\\''") + "'");
    const juce::StringArray line { "sh", "-c", quoted.joinIntoString (" ") };
#endif
    if (! child.start (line, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    result.output = child.readAllProcessOutput();
    if (child.waitForProcessToFinish (timeoutMilliseconds))
        result.exitCode = (int) child.getExitCode();
    else
        child.kill();
    return result;
}
} // namespace testing_support
