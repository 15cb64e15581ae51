#include "recording/RecordingWriter.h"

#include <ogg/ogg.h>
#include <sndfile.h>

#include <cstring>

namespace
{
constexpr size_t oggHeader = 27;
constexpr size_t largestOggPage = oggHeader + 255 + 255 * 255;

// An Ogg stream goes out page by page as it is made; the others go back to their start when
// they are finished, to say how long they are.
juce::String seeksBack (const RecordingFormat* format)
{
    if (format == nullptr || format->container == SF_FORMAT_OGG)
        return {};
    return juce::String (format->title) + " goes back to its start when finished (a stream can be Ogg Vorbis or Opus)";
}
} // namespace

// libsndfile's way to the file: the PendingFile's descriptor, and nothing else.
struct RecordingWriter::Io
{
    static RecordingWriter& writer (void* self) { return *static_cast<RecordingWriter*> (self); }

    static sf_count_t length (void* self)
    {
        auto& w = writer (self);
        return std::max (w.pending.length(), w.pending.position() + (sf_count_t) w.filled);
    }

    static sf_count_t seek (sf_count_t offset, int whence, void* self)
    {
        auto& w = writer (self);
        const sf_count_t here = tell (self);
        const sf_count_t base = whence == SEEK_CUR ? here : whence == SEEK_END ? length (self) : 0;
        if (base + offset == here)
            return here;
        // A seek inside an Ogg page on its way out would tear it.
        if (w.filled != 0 || ! w.pending.seek (base + offset))
            return -1;
        return w.pending.position();
    }

    static sf_count_t read (void* data, sf_count_t size, void* self)
    {
        const auto n = writer (self).pending.read (data, (size_t) size);
        return n < 0 ? 0 : n;
    }

    static sf_count_t write (const void* data, sf_count_t size, void* self)
    {
        return writer (self).deliver (static_cast<const unsigned char*> (data), (size_t) size) ? size : 0;
    }

    static sf_count_t tell (void* self)
    {
        auto& w = writer (self);
        return w.pending.position() + (sf_count_t) w.filled;
    }
};

RecordingWriter::RecordingWriter (const juce::File& target, const Layout& layout, const RecordingTags& tags)
    : pending (target, seeksBack (layout.format)),
      channels (layout.channels),
      ogg (layout.format != nullptr && layout.format->container == SF_FORMAT_OGG),
      streamNumber ((uint32_t) (tags.comment + tags.title).hashCode()),
      interleaved ((size_t) (layout.maxBlock * layout.channels))
{
    if (! pending.isOpen())
    {
        error = pending.getError();
        return;
    }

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
    if (ogg)
        page.resize (largestOggPage);

    SF_VIRTUAL_IO io { &Io::length, &Io::seek, &Io::read, &Io::write, &Io::tell };
    file = sf_open_virtual (&io, SFM_WRITE, &info, this);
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
    // An encoder may keep what it was given and write it later: its failure shows on the file.
    return sf_writef_float (file, interleaved.data(), numSamples) == numSamples && ! pending.failed();
}

bool RecordingWriter::finish()
{
    if (file == nullptr)
        return false;
    // libsndfile takes a failed write of its last frames or of its header as done: the
    // file's own record of its writes decides.
    const int closed = sf_close (file);
    file = nullptr;
    const bool torn = filled != 0;
    if (! pending.finish())
    {
        error = pending.getError();
        return false;
    }
    if (closed != 0 || torn)
    {
        error = "writing '" + pending.target().getFullPathName() + "' failed: "
                + (torn ? juce::String ("the Ogg stream ended inside a page") : juce::String (sf_error_number (closed)));
        return false;
    }
    return true;
}

size_t RecordingWriter::pageNeeds() const noexcept
{
    if (filled < oggHeader)
        return oggHeader;
    const size_t header = oggHeader + page[26];
    if (filled < header)
        return header;
    size_t body = 0;
    for (size_t i = oggHeader; i < header; ++i)
        body += page[i];
    return header + body;
}

// libsndfile numbers an Ogg stream from the clock, so two renders of one session would
// differ in every page. A recording's stream number comes from what it holds instead:
// the same options give the same file.
bool RecordingWriter::deliver (const unsigned char* bytes, size_t size) noexcept
{
    if (! ogg)
        return pending.write (bytes, size);

    for (;;)
    {
        const size_t need = pageNeeds();
        if (filled == need)
        {
            for (int i = 0; i < 4; ++i)
                page[(size_t) (14 + i)] = (unsigned char) (streamNumber >> (8 * i));
            const long header = (long) oggHeader + page[26];
            ogg_page view { page.data(), header, page.data() + header, (long) filled - header };
            ogg_page_checksum_set (&view);
            if (! pending.write (page.data(), filled))
                return false;
            filled = 0;
            continue;
        }
        if (size == 0)
            return true;
        const size_t take = std::min (size, need - filled);
        std::memcpy (page.data() + filled, bytes, take);
        filled += take;
        bytes += take;
        size -= take;
        if (filled >= 4 && std::memcmp (page.data(), "OggS", 4) != 0)
            return false;
    }
}
