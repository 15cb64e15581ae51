#include "RenderOptions.h"

#include <cmath>

juce::String RenderOptions::usage()
{
    return "Usage: tessel-render [options] -o FILE\n"
           "Renders a Tessel Serovin session through the real session engine to an audio file:\n"
           "WAV, FLAC, Ogg Vorbis, Opus or MP3, by the file's extension, tagged with its title and\n"
           "the options that make it again.\n"
           "\n"
           + SessionOptions::usage() +
           "  --seconds S        how long to render; by default a timed session renders until it\n"
           "                     is complete (no time limit needs --seconds or --stop-at)\n"
           "  --stop-at S        press Stop after S seconds\n"
           "  --rate HZ          sample rate, 8000 to 384000 (as the format takes it); default 48000\n"
           "  --block N          block size, 1 to 65536; default 512\n"
           "  --channels C       1 or 2; default 2\n"
           "  --format F         the output's format; by default its extension names it:\n"
           + RecordingFormat::usage ("                       ") +
           "  --bits B           bits per sample of a lossless format\n"
           "  --quality Q        a lossy format's quality: 0 (smallest) to 10 (best); default "
               + juce::String (RecordingFormat::defaultQuality, 0) + "\n"
           "  --impacts FILE     also write the impact timeline as CSV\n"
           "  --picture FILE     also draw a picture of the session as PNG (impacts, loudness,\n"
           "                     spectrum), without any display\n"
           "  -o, --output FILE  the audio file to write (required)\n"
           "  -h, --help         show this help\n";
}

bool RenderOptions::parse (const juce::StringArray& args, RenderOptions& out, juce::String& error, const juce::File& folder)
{
    auto& request = out.request;
    auto& plan = request.plan;
    juce::String output, formatName;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& name = args[i];

        if (name == "--help" || name == "-h")
        {
            out.help = true;
            continue;
        }

        switch (plan.take (args, i, error))
        {
            case SessionOptions::Outcome::taken:   continue;
            case SessionOptions::Outcome::failed:  return false;
            case SessionOptions::Outcome::notMine: break;
        }

        static const juce::StringArray withValue { "--seconds", "--stop-at", "--rate", "--block", "--channels",
                                                   "--format", "--bits", "--quality", "--impacts", "--picture",
                                                   "-o", "--output" };
        if (! withValue.contains (name))
        {
            error = "unknown option '" + name + "' (see --help)";
            return false;
        }
        if (i + 1 >= args.size())
        {
            error = SessionOptions::needsValue (name);
            return false;
        }
        const auto value = args[++i];

        auto bad = [&] (const juce::String& accepts) {
            error = SessionOptions::notAccepted (name, value, accepts);
            return false;
        };

        if (name == "--seconds")
        {
            double v = 0.0;
            if (! SessionOptions::parseNumber (value, v) || v <= 0.0 || v > 7.0 * 24.0 * 3600.0)
                return bad ("a number of seconds above 0 (at most a week)");
            plan.seconds = v;
        }
        else if (name == "--stop-at")
        {
            double v = 0.0;
            if (! SessionOptions::parseNumber (value, v) || v < 0.0 || v > 7.0 * 24.0 * 3600.0)
                return bad ("a number of seconds, 0 or more");
            plan.stopAt = v;
        }
        else if (name == "--rate")
        {
            int v = 0;
            if (! SessionOptions::parseWhole (value, v) || v < 8000 || v > 384000)
                return bad ("a whole sample rate from 8000 to 384000");
            plan.rate = v;
        }
        else if (name == "--block")
        {
            int v = 0;
            if (! SessionOptions::parseWhole (value, v) || v < 1 || v > 65536)
                return bad ("a whole block size from 1 to 65536");
            plan.block = v;
        }
        else if (name == "--channels")
        {
            int v = 0;
            if (! SessionOptions::parseWhole (value, v) || (v != 1 && v != 2))
                return bad ("1 or 2");
            plan.channels = v;
        }
        else if (name == "--format")
        {
            if (RecordingFormat::named (value) == nullptr)
                return bad (RecordingFormat::names());
            formatName = value;
        }
        else if (name == "--bits")
        {
            int v = 0;
            if (! SessionOptions::parseWhole (value, v) || (v != 16 && v != 24 && v != 32))
                return bad ("16, 24 or 32");
            request.bits = v;
        }
        else if (name == "--quality")
        {
            double v = 0.0;
            if (! SessionOptions::parseNumber (value, v) || v < 0.0 || v > 10.0)
                return bad ("a number from 0 to 10");
            request.quality = v;
        }
        else if (value.isEmpty())
            return bad ("a file name");
        else if (name == "--impacts")
            request.impacts = folder.getChildFile (value);
        else if (name == "--picture")
        {
            if (! value.endsWithIgnoreCase (".png"))
                return bad ("a file name ending in .png");
            out.picture = folder.getChildFile (value);
        }
        else
            output = value;
    }

    if (out.help)
        return true;

    if (output.isEmpty())
    {
        error = "-o FILE is required (the audio file to write)";
        return false;
    }
    request.output = folder.getChildFile (output);

    request.format = formatName.isNotEmpty() ? RecordingFormat::named (formatName)
                                             : RecordingFormat::forFile (request.output.getFileName());
    // A folder has no format; it is refused as a folder (status 2) once the options are read.
    if (request.format == nullptr && ! request.output.isDirectory())
    {
        error = "cannot tell the format of '" + output + "' from its name: name a " + RecordingFormat::names (".")
                + " file, or give --format";
        return false;
    }
    if (request.format != nullptr)
    {
        error = request.format->check (request.bits, plan.rate, request.quality);
        if (error.isNotEmpty())
            return false;
    }

    if (plan.minutes == 0 && plan.seconds < 0.0 && plan.stopAt < 0.0)
    {
        error = "--minutes 0 (no time limit) needs --seconds S or --stop-at S";
        return false;
    }
    if (plan.seconds >= 0.0 && std::llround (plan.seconds * plan.rate) < 1)
    {
        error = "--seconds " + juce::String (plan.seconds) + " is no sample at " + juce::String (plan.rate)
                + " Hz: the shortest render is one sample (1/" + juce::String (plan.rate) + " s)";
        return false;
    }
    return true;
}
