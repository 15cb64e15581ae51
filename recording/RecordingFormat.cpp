#include "recording/RecordingFormat.h"

#if SEROVIN_WITH_SNDFILE
#include <sndfile.h>
#else
// The framework's WAV writer goes by the same words, so one table serves both builds.
enum
{
    SF_FORMAT_WAV = 0x010000,
    SF_FORMAT_PCM_16 = 0x0002,
    SF_FORMAT_PCM_24 = 0x0003,
    SF_FORMAT_FLOAT = 0x0006
};
#endif

#include <algorithm>

// Zero can stand for failure because the listed encodings are all non-zero. For FLAC, bits 0
// becomes 24 and matches, while 32 matches no depth and gives 0.
int RecordingFormat::sndfileFormat (int bits) const noexcept
{
    if (isLossy())
        return container | lossyEncoding;
    if (bits == 0)
        bits = defaultBits();
    for (const auto& d : depths)
        if (d.bits == bits)
            return container | d.encoding;
    return 0;
}

bool RecordingFormat::isCompressed() const noexcept
{
    return container != SF_FORMAT_WAV;
}

double RecordingFormat::compressionFor (double quality) const noexcept
{
    // A negative quality is swapped for the default before clamping, which would otherwise turn it
    // into 0. Opus at the default 6 gives 1 - 0.6 * 0.4 = 0.76.
    const double q = juce::jlimit (0.0, 10.0, quality >= 0.0 ? quality : defaultQuality);
    return 1.0 - q / 10.0 * (1.0 - leastCompression);
}

juce::String RecordingFormat::check (int bits, int rate, double quality) const
{
    if (isLossy() && bits != 0)
        return "--bits " + juce::String (bits) + ": " + title + " is lossy and has no bit depth (use --quality)";
    if (! isLossy() && quality >= 0.0)
    {
        juce::StringArray lossy;
        for (const auto& f : all())
            if (f.isLossy())
                lossy.add (f.title);
        if (lossy.isEmpty())
            return juce::String ("--quality: ") + title + " is lossless, and this build writes no lossy format";
        return juce::String ("--quality: ") + title + " is lossless; --quality is for " + lossy.joinIntoString (", ") + " only";
    }
    if (! isLossy() && sndfileFormat (bits) == 0)
        return "--bits " + juce::String (bits) + ": " + title + " holds " + bitList() + " bits";

    const bool listed = onlyRates.empty() || std::find (onlyRates.begin(), onlyRates.end(), rate) != onlyRates.end();
    if (! listed || rate < minRate || rate > maxRate)
        return "--rate " + juce::String (rate) + ": " + title + " takes " + rates();
    return {};
}

juce::String RecordingFormat::rates() const
{
    if (onlyRates.empty())
        return juce::String (minRate) + " to " + juce::String (maxRate) + " Hz";
    juce::StringArray list;
    for (auto r : onlyRates)
        list.add (juce::String (r));
    return list.joinIntoString (", ") + " Hz";
}

juce::String RecordingFormat::bitList() const
{
    juce::String list;
    // WAV reads "32 (float), 16 or 24"; a single depth would get no separator, as the first is
    // tested before the last.
    for (size_t i = 0; i < depths.size(); ++i)
        list << (i == 0 ? "" : i + 1 == depths.size() ? " or " : ", ") << depths[i].bits
             << (depths[i].encoding == SF_FORMAT_FLOAT ? " (float)" : "");
    return list;
}

juce::String RecordingFormat::usage (const juce::String& indent)
{
    juce::String lines;
    for (const auto& f : all())
    {
        lines << indent << juce::String (f.name).paddedRight (' ', 6) << f.title << ": ";
        if (f.isLossy())
            lines << "lossy, --quality";
        else
            lines << f.bitList() << " bits (" << f.defaultBits() << " unless --bits)";
        lines << "; " << f.rates() << "\n";
    }
    return lines;
}

const std::vector<RecordingFormat>& RecordingFormat::all()
{
    // Without libsndfile (Windows) a build writes WAV alone, with the framework's writer.
    static const std::vector<RecordingFormat> formats {
        { "wav", "WAV", SF_FORMAT_WAV, { { 32, SF_FORMAT_FLOAT }, { 16, SF_FORMAT_PCM_16 }, { 24, SF_FORMAT_PCM_24 } }, 0, 8000, 384000, {} },
#if SEROVIN_WITH_SNDFILE
        { "flac", "FLAC", SF_FORMAT_FLAC, { { 24, SF_FORMAT_PCM_24 }, { 16, SF_FORMAT_PCM_16 } }, 0, 8000, 384000, {} },
        { "ogg", "Ogg Vorbis", SF_FORMAT_OGG, {}, SF_FORMAT_VORBIS, 8000, 192000, {} },
        { "opus", "Opus", SF_FORMAT_OGG, {}, SF_FORMAT_OPUS, 8000, 48000, { 8000, 12000, 16000, 24000, 48000 },
          // Opus takes the level as a bit rate, from 512 kbit/s down: 0.6 is about 210 kbit/s.
          0.6 },
        { "mp3", "MP3", SF_FORMAT_MPEG, {}, SF_FORMAT_MPEG_LAYER_III, 8000, 48000,
          { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 } },
#endif
    };
    return formats;
}

const RecordingFormat* RecordingFormat::named (const juce::String& name)
{
    for (const auto& f : all())
        if (name.equalsIgnoreCase (f.name))
            return &f;
    return nullptr;
}

const RecordingFormat* RecordingFormat::forFile (const juce::String& fileName)
{
    const auto extension = fileName.fromLastOccurrenceOf (".", false, false);
    // Without a dot the whole name comes back as the extension, so a file called just "wav" would
    // match.
    if (! fileName.containsChar ('.') || extension.containsChar ('/'))
        return nullptr;
    return named (extension);
}

juce::String RecordingFormat::names (const juce::String& prefix)
{
    juce::StringArray list;
    for (const auto& f : all())
        list.add (prefix + f.name);
    return list.joinIntoString (", ");
}

juce::String RecordingFormat::titles()
{
    juce::String list;
    const auto& formats = all();
    for (size_t i = 0; i < formats.size(); ++i)
        list << (i == 0 ? "" : i + 1 == formats.size() ? " or " : ", ") << formats[i].title;
    return list;
}
