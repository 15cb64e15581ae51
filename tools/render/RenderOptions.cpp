#include "RenderOptions.h"

#include <cmath>

namespace
{
bool parseNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        return false;
    char* end = nullptr;
    value = std::strtod (trimmed.toRawUTF8(), &end);
    return end != nullptr && *end == '\0' && std::isfinite (value);
}

bool parseWhole (const juce::String& text, int& value)
{
    const auto trimmed = text.trim();
    const auto digits = trimmed.startsWithChar ('-') ? trimmed.substring (1) : trimmed;
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 9)
        return false;
    value = trimmed.getIntValue();
    return true;
}
} // namespace

juce::String RenderOptions::usage()
{
    return "Usage: tessel-render [options] -o FILE\n"
           "Renders a Tessel Serovin session through the real session engine to a WAV file.\n"
           "\n"
           "  --sound NAME       still-water, warm-light, night-sky (or 0, 1, 2); default still-water\n"
           "  --minutes M        session length: 10, 20, 30, or 0 for no time limit; default 10\n"
           "  --volume V         0 to 100, as the screen's slider; default 50\n"
           "  --reverb V         0 to 100; default 60\n"
           "  --delay V          0 to 100; default 18\n"
           "  --seconds S        how long to render; by default a timed session renders until it\n"
           "                     is complete (no time limit needs --seconds or --stop-at)\n"
           "  --stop-at S        press Stop after S seconds\n"
           "  --rate HZ          sample rate, 8000 to 384000; default 48000\n"
           "  --block N          block size, 1 to 65536; default 512\n"
           "  --channels C       1 or 2; default 2\n"
           "  --bits B           16, 24 or 32 (32 is float); default 32\n"
           "  --impacts FILE     also write the impact timeline as CSV\n"
           "  -o, --output FILE  the WAV file to write (required)\n"
           "  -h, --help         show this help\n";
}

bool RenderOptions::parse (const juce::StringArray& args, RenderOptions& out, juce::String& error)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& name = args[i];

        if (name == "--help" || name == "-h")
        {
            out.help = true;
            continue;
        }

        static const juce::StringArray withValue { "--sound", "--minutes", "--volume", "--reverb",
                                                   "--delay", "--seconds", "--stop-at", "--rate",
                                                   "--block", "--channels", "--bits", "--impacts",
                                                   "-o", "--output" };
        if (! withValue.contains (name))
        {
            error = "unknown option '" + name + "' (see --help)";
            return false;
        }
        if (i + 1 >= args.size())
        {
            error = name + " needs a value";
            return false;
        }
        const auto value = args[++i];

        auto bad = [&] (const juce::String& accepts) {
            error = name + ": '" + value + "' is not accepted; expected " + accepts;
            return false;
        };

        if (name == "--sound")
        {
            static const juce::StringArray names { "still-water", "warm-light", "night-sky" };
            const int byName = names.indexOf (value.toLowerCase());
            int byNumber = -1;
            if (byName >= 0)
                out.sound = byName;
            else if (parseWhole (value, byNumber) && byNumber >= 0 && byNumber <= 2)
                out.sound = byNumber;
            else
                return bad ("still-water, warm-light, night-sky, 0, 1 or 2");
        }
        else if (name == "--minutes")
        {
            int m = -1;
            if (! parseWhole (value, m) || ! (m == 0 || m == 10 || m == 20 || m == 30))
                return bad ("10, 20, 30, or 0 for no time limit");
            out.minutes = m;
        }
        else if (name == "--volume" || name == "--reverb" || name == "--delay")
        {
            double v = 0.0;
            if (! parseNumber (value, v) || v < 0.0 || v > 100.0)
                return bad ("a number from 0 to 100");
            (name == "--volume" ? out.volume : name == "--reverb" ? out.reverb : out.delay) = v;
        }
        else if (name == "--seconds")
        {
            double v = 0.0;
            if (! parseNumber (value, v) || v <= 0.0 || v > 7.0 * 24.0 * 3600.0)
                return bad ("a number of seconds above 0 (at most a week)");
            out.seconds = v;
        }
        else if (name == "--stop-at")
        {
            double v = 0.0;
            if (! parseNumber (value, v) || v < 0.0 || v > 7.0 * 24.0 * 3600.0)
                return bad ("a number of seconds, 0 or more");
            out.stopAt = v;
        }
        else if (name == "--rate")
        {
            int v = 0;
            if (! parseWhole (value, v) || v < 8000 || v > 384000)
                return bad ("a whole sample rate from 8000 to 384000");
            out.rate = v;
        }
        else if (name == "--block")
        {
            int v = 0;
            if (! parseWhole (value, v) || v < 1 || v > 65536)
                return bad ("a whole block size from 1 to 65536");
            out.block = v;
        }
        else if (name == "--channels")
        {
            int v = 0;
            if (! parseWhole (value, v) || (v != 1 && v != 2))
                return bad ("1 or 2");
            out.channels = v;
        }
        else if (name == "--bits")
        {
            int v = 0;
            if (! parseWhole (value, v) || (v != 16 && v != 24 && v != 32))
                return bad ("16, 24 or 32");
            out.bits = v;
        }
        else if (name == "--impacts")
        {
            if (value.isEmpty())
                return bad ("a file name");
            out.impacts = value;
        }
        else
        {
            if (value.isEmpty())
                return bad ("a file name");
            out.output = value;
        }
    }

    if (out.help)
        return true;

    if (out.output.isEmpty())
    {
        error = "-o FILE is required (the WAV file to write)";
        return false;
    }
    if (out.minutes == 0 && out.seconds < 0.0 && out.stopAt < 0.0)
    {
        error = "--minutes 0 (no time limit) needs --seconds S or --stop-at S";
        return false;
    }
    return true;
}
