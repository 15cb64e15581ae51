#include "RenderOptions.h"

#include "platform/FileIdentity.h"
#include "recording/PendingFile.h"
#include "recording/SessionRecorder.h"

#include <cstdio>
#include <unistd.h>

namespace
{
// A progress bar on the terminal, at most ten times a second; nothing when stderr is a file.
class ProgressLine
{
public:
    bool update (double done, double expected)
    {
        if (! shown)
            return true;
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (now - lastDrawn < 100.0)
            return true;
        lastDrawn = now;
        // With no expected length the total is the time done so far, so the bar shows full.
        const double total = expected > 0.0 ? expected : done;
        const int width = 30;
        // 30 s done of 120 s is a quarter of 30 columns, 7.5, cut to 7 marks and 23 blanks.
        const int filled = (int) (width * (total > 0.0 ? juce::jlimit (0.0, 1.0, done / total) : 0.0));
        const double speed = done / std::max (1e-3, (now - started) / 1000.0);
        std::fprintf (stderr, "\r[%.*s%*s] %7.1f s  %6.1fx", filled, "##############################", width - filled, "",
                      done, speed);
        std::fflush (stderr);
        return true;
    }

    ~ProgressLine()
    {
        // The drawn line takes 51 columns while its numbers fit their fields, so 60 blanks wipe
        // it.
        if (shown)
            std::fprintf (stderr, "\r%*s\r", 60, "");
    }

private:
    const bool shown = isatty (fileno (stderr)) != 0;
    const double started = juce::Time::getMillisecondCounterHiRes();
    double lastDrawn = 0.0;
};

// A recording written to standard output (-o /dev/stdout) must not get the summary in it.
bool isStandardOutput (const juce::File& file)
{
    FileIdentity out, named;
    return FileIdentity::ofStandardOutput (out) && FileIdentity::of (file, named) && out == named;
}

int fail (const juce::String& message, int status)
{
    std::fprintf (stderr, "tessel-render: %s\n", message.toRawUTF8());
    return status;
}
} // namespace

int main (int argc, char* argv[])
{
    const auto args = OptionText::arguments (argc, argv);

    RenderOptions options;
    juce::String error;
    if (! RenderOptions::parse (args, options, error))
        return fail (error, 2);
    if (options.help)
    {
        std::fputs (RenderOptions::usage().toRawUTF8(), stdout);
        return 0;
    }

    const auto& request = options.request;
    error = SessionRecorder::checkTargets (request, options.picture);
    if (error.isNotEmpty())
        return fail (error, 2);
    PendingFile::removeOnSignals();

    const bool onStandardOutput = isStandardOutput (request.output);
    RenderSummary summary;
    {
        // This scope ends before the summary is printed, so the destructor has wiped the bar by
        // then.
        ProgressLine progress;
        const auto outcome = SessionRecorder::record (
            request, [&progress] (double done, double expected) { return progress.update (done, expected); }, summary,
            error, nullptr, options.picture);
        if (outcome != SessionRecorder::Outcome::written)
            return fail (error, 1);
    }

    std::fprintf (onStandardOutput ? stderr : stdout, "%s\n", summary.describe().toRawUTF8());
    return 0;
}
