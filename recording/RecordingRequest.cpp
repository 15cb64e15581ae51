#include "recording/RecordingRequest.h"

#include "engine/SessionSound.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
// The shortest text that reads back as the same number.
juce::String number (double value)
{
    // A small number needs more than 17 decimals for all its significant digits; a week
    // of seconds with 340 decimals still fits.
    char text[400];
    for (int digits = 0; digits <= 340; ++digits)
    {
        std::snprintf (text, sizeof (text), "%.*f", digits, value);
        if (std::strtod (text, nullptr) == value)
            break;
    }
    return text;
}

juce::String plural (long long n, const char* unit)
{
    return juce::String (n) + " " + unit + (n == 1 ? "" : "s");
}
} // namespace

juce::String RecordingRequest::title() const
{
    const long long total = std::llround (plan.expectedSeconds());
    const long long wholeMinutes = total / 60, rest = total % 60;
    juce::String length;
    if (wholeMinutes > 0)
        length = plural (wholeMinutes, "minute") + (rest > 0 ? " " + plural (rest, "second") : juce::String());
    else
        length = plural (rest, "second");
    return juce::String (sessionSound (plan.sound).name) + ", "
           + (plan.minutes == 0 ? "no time limit, " : "") + length;
}

juce::String RecordingRequest::commandLine() const
{
    juce::String line = "tessel-render --sound " + juce::String (sessionSound (plan.sound).optionName)
                        + " --minutes " + juce::String (plan.minutes)
                        + " --volume " + number (plan.volume)
                        + " --reverb " + number (plan.reverb)
                        + " --delay " + number (plan.delay);
    if (plan.seconds >= 0.0)
        line << " --seconds " << number (plan.seconds);
    if (plan.stopAt >= 0.0)
        line << " --stop-at " << number (plan.stopAt);
    line << " --rate " << plan.rate << " --block " << plan.block << " --channels " << plan.channels;
    if (format != nullptr)
    {
        line << " --format " << format->name;
        if (format->isLossy())
            line << " --quality " << number (quality >= 0.0 ? quality : RecordingFormat::defaultQuality);
        else
            line << " --bits " << (bits != 0 ? bits : format->defaultBits());
    }
    return line;
}
