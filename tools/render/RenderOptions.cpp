#include "RenderOptions.h"

juce::String RenderOptions::usage()
{
    return "Usage: tessel-render [options] -o FILE\n"
           "Renders a Tessel Serovin session through the real session engine to a WAV file.\n"
           "\n"
           + SessionOptions::usage() +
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

        switch (out.take (args, i, error))
        {
            case Outcome::taken:   continue;
            case Outcome::failed:  return false;
            case Outcome::notMine: break;
        }

        static const juce::StringArray withValue { "--seconds", "--stop-at", "--rate", "--block",
                                                   "--channels", "--bits", "--impacts", "-o", "--output" };
        if (! withValue.contains (name))
        {
            error = "unknown option '" + name + "' (see --help)";
            return false;
        }
        if (i + 1 >= args.size())
        {
            error = needsValue (name);
            return false;
        }
        const auto value = args[++i];

        auto bad = [&] (const juce::String& accepts) {
            error = notAccepted (name, value, accepts);
            return false;
        };

        if (name == "--seconds")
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
