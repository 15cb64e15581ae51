#include "recording/RecordingWriter.h"

#include <ogg/ogg.h>
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// libsndfile numbers an Ogg stream from the clock, so two renders of one session would
// differ in every page. A recording's stream number comes from what it holds instead:
// the same options give the same file.
bool numberOggStream (const juce::File& file, uint32_t serial)
{
    std::FILE* f = std::fopen (file.getFullPathName().toRawUTF8(), "r+b");
    if (f == nullptr)
        return false;
    bool ok = true;
    std::vector<unsigned char> page;
    for (long at = 0;;)
    {
        unsigned char header[27 + 255];
        if (std::fseek (f, at, SEEK_SET) != 0 || std::fread (header, 1, 27, f) != 27)
            break;
        if (std::memcmp (header, "OggS", 4) != 0)
        {
            ok = false;
            break;
        }
        const int segments = header[26];
        if (std::fread (header + 27, 1, (size_t) segments, f) != (size_t) segments)
        {
            ok = false;
            break;
        }
        long bodyLength = 0;
        for (int i = 0; i < segments; ++i)
            bodyLength += header[27 + i];
        const long headerLength = 27 + segments;
        page.assign (header, header + headerLength);
        page.resize ((size_t) (headerLength + bodyLength));
        if (std::fread (page.data() + headerLength, 1, (size_t) bodyLength, f) != (size_t) bodyLength)
        {
            ok = false;
            break;
        }
        for (int i = 0; i < 4; ++i)
            page[(size_t) (14 + i)] = (unsigned char) (serial >> (8 * i));
        ogg_page view { page.data(), headerLength, page.data() + headerLength, bodyLength };
        ogg_page_checksum_set (&view);
        if (std::fseek (f, at, SEEK_SET) != 0 || std::fwrite (page.data(), 1, (size_t) headerLength, f) != (size_t) headerLength)
        {
            ok = false;
            break;
        }
        at += headerLength + bodyLength;
    }
    return std::fclose (f) == 0 && ok;
}
} // namespace

RecordingWriter::RecordingWriter (const juce::File& target, const Layout& layout, const RecordingTags& tags)
    : pending (target),
      channels (layout.channels),
      ogg (layout.format != nullptr && layout.format->container == SF_FORMAT_OGG),
      streamNumber ((uint32_t) (tags.comment + tags.title).hashCode()),
      interleaved ((size_t) (layout.maxBlock * layout.channels))
{
    SF_INFO info {};
    info.samplerate = layout.rate;
    info.channels = layout.channels;
    info.format = layout.format != nullptr ? layout.format->sndfileFormat (layout.bits) : 0;

    const auto name = target.getFullPathName();
    if (info.format == 0 || ! sf_format_check (&info))
    {
        error = "cannot write '" + name + "': the format cannot hold these settings";
        return;
    }

    file = sf_open (pending.file().getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (file == nullptr)
    {
        error = "cannot write '" + name + "': " + juce::String (sf_strerror (nullptr));
        return;
    }

    // A float WAV would otherwise carry a peak chunk stamped with the time of writing,
    // and two renders of one session would differ.
    sf_command (file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    if (layout.format->isLossy())
    {
        double compression = layout.format->compressionFor (layout.quality);
        sf_command (file, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof (compression));
    }

    // Tags go in before the first sample: FLAC and Ogg write them in their headers.
    sf_set_string (file, SF_STR_TITLE, tags.title.toRawUTF8());
    sf_set_string (file, SF_STR_ARTIST, tags.artist.toRawUTF8());
    sf_set_string (file, SF_STR_COMMENT, tags.comment.toRawUTF8());
}

RecordingWriter::~RecordingWriter()
{
    if (file != nullptr)
        sf_close (file);
}

bool RecordingWriter::write (const juce::AudioBuffer<float>& block, int numSamples) noexcept
{
    if (file == nullptr || numSamples * channels > (int) interleaved.size())
        return false;

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* source = block.getReadPointer (ch);
        float* dest = interleaved.data() + ch;
        for (int i = 0; i < numSamples; ++i)
            dest[i * channels] = source[i];
    }
    return sf_writef_float (file, interleaved.data(), numSamples) == numSamples;
}

bool RecordingWriter::finish()
{
    if (file == nullptr)
        return false;
    const int closed = sf_close (file);
    file = nullptr;
    if (closed != 0)
    {
        error = "writing '" + pending.target().getFullPathName() + "' failed (disk full?)";
        return false;
    }
    if (ogg && ! numberOggStream (pending.file(), streamNumber))
    {
        error = "writing '" + pending.target().getFullPathName() + "' failed";
        return false;
    }
    if (! pending.commit())
    {
        error = "cannot rename the finished file onto '" + pending.target().getFullPathName() + "'";
        return false;
    }
    return true;
}
