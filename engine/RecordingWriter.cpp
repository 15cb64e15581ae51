/*
 * Writes audio through libsndfile into a pending file that takes the target's name only when
 * `finish` succeeds. The constructor opens it and sets options and tags; if that fails, `file`
 * stays null, `error` says why, and `write` and `finish` return false. Without a successful
 * `finish`, the destructor closes the file and the pending file then deletes itself.
 */
#include "engine/RecordingWriter.h"

#include <sndfile.h>

RecordingWriter::RecordingWriter (const juce::File& target, const Layout& layout, const RecordingTags& tags)
    : pending (target),
      channels (layout.channels),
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
        const double quality = layout.quality >= 0.0 ? layout.quality : RecordingFormat::defaultQuality;
        // libsndfile's scale runs the other way, with 0 for the best quality: quality 8 gives 1 -
        // 8/10 = 0.2, and 12 is limited to 10 and gives 0.
        double compression = 1.0 - juce::jlimit (0.0, 10.0, quality) / 10.0;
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
    // The buffer is sized once, for `maxBlock`, and not grown here: with 512 samples in stereo it
    // holds 1024 values, so a block of 513 is refused.
    if (file == nullptr || numSamples * channels > (int) interleaved.size())
        return false;

    for (int ch = 0; ch < channels; ++ch)
    {
        // Channel `ch` starts at offset `ch` and steps by the channel count: in stereo, sample 3
        // of channel 1 lands at 3 * 2 + 1 = 7.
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
    // Closing writes out what is still held back, so it comes before the rename and its result
    // counts. `file` is cleared either way, or the destructor would close it twice.
    const int closed = sf_close (file);
    file = nullptr;
    if (closed != 0)
    {
        error = "writing '" + pending.target().getFullPathName() + "' failed (disk full?)";
        return false;
    }
    if (! pending.commit())
    {
        error = "cannot rename the finished file onto '" + pending.target().getFullPathName() + "'";
        return false;
    }
    return true;
}
