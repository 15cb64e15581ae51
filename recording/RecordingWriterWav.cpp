#include "recording/RecordingWriter.h"

#include <cmath>

// The framework's writer sees the PendingFile as a stream it can go back over, to write the
// header's lengths when it is finished.
class RecordingWriter::Stream : public juce::OutputStream
{
public:
    explicit Stream (PendingFile& f) : file (f) {}

    void flush() override {}
    juce::int64 getPosition() override { return file.position(); }
    bool setPosition (juce::int64 position) override { return file.seek (position); }
    bool write (const void* data, size_t size) override { return file.write (data, size); }

private:
    PendingFile& file;
};

RecordingWriter::RecordingWriter (const juce::File& target, const Layout& layout, const RecordingTags& tags)
    : pending (target, layout.format != nullptr ? juce::String ("WAV goes back to its start when finished") : juce::String()),
      channels (layout.channels),
      converted ((size_t) (layout.maxBlock * layout.channels)),
      rows ((size_t) layout.channels),
      maxBlock (layout.maxBlock)
{
    if (! pending.isOpen())
    {
        error = pending.getError();
        return;
    }
    const auto name = target.getFullPathName();
    bits = layout.format != nullptr ? (layout.bits != 0 ? layout.bits : layout.format->defaultBits()) : 0;
    if (layout.format == nullptr || layout.format->sndfileFormat (bits) == 0)
    {
        error = "cannot write '" + name + "': the format cannot hold these settings";
        return;
    }
    for (int ch = 0; ch < channels; ++ch)
        rows[(size_t) ch] = converted.get() + ch * maxBlock;

    // The INFO list libsndfile writes on Linux: title, artist and comment.
    juce::StringPairArray metadata;
    metadata.set ("INAM", tags.title);
    metadata.set ("IART", tags.artist);
    metadata.set ("ICMT", tags.comment);

    auto stream = std::make_unique<Stream> (pending);
    juce::WavAudioFormat wav;
    file.reset (wav.createWriterFor (stream.get(), (double) layout.rate, (unsigned int) channels, bits, metadata, 0));
    if (file == nullptr)
    {
        error = "cannot write '" + name + "': the framework's WAV writer refused these settings";
        return;
    }
    stream.release();
}

RecordingWriter::~RecordingWriter() = default;

bool RecordingWriter::write (const juce::AudioBuffer<float>& block, int numSamples) noexcept
{
    if (file == nullptr || numSamples > maxBlock || block.getNumChannels() < channels)
        return false;

    // libsndfile's conversion, rounded as lrintf does, placed in the top bits where the
    // framework takes integer samples from; a float WAV takes the floats as they are.
    const float scale = bits == 16 ? 32767.0f : 8388607.0f;
    const int shift = bits == 16 ? 16 : 8;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* source = block.getReadPointer (ch);
        int* dest = converted.get() + ch * maxBlock;
        if (bits == 32)
            std::memcpy (dest, source, sizeof (float) * (size_t) numSamples);
        else
            for (int i = 0; i < numSamples; ++i)
            {
                const long v = std::lrintf (juce::jlimit (-1.0f, 1.0f, source[i]) * scale);
                dest[i] = (int) ((unsigned int) v << shift);
            }
    }
    return file->write (const_cast<const int**> (rows.data()), numSamples) && ! pending.failed();
}

bool RecordingWriter::finish()
{
    if (file == nullptr)
        return false;
    // The writer goes back to its header and fills in the lengths when it is destroyed.
    file.reset();
    if (! pending.finish())
    {
        error = pending.getError();
        return false;
    }
    return true;
}
