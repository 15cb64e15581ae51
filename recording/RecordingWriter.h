#pragma once

#include "recording/PendingFile.h"
#include "recording/RecordingFormat.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

#if SEROVIN_WITH_SNDFILE
struct sf_private_tag;
#else
#include <juce_audio_formats/juce_audio_formats.h>
#endif

// What a recording says about itself in the tags of its file.
struct RecordingTags
{
    juce::String title, artist, comment;
};

// Writes a recording through libsndfile into a PendingFile: libsndfile sees only the
// file's descriptor, through its virtual I/O, and every byte it writes is checked. Every
// block is interleaved into a buffer made up front, and libsndfile converts to 16 or 24
// bits in buffers of its own, so a WAV or FLAC block allocates nothing (FLAC's encoder
// sizes its buffers once, on its first frames). Where libsndfile is not had (Windows), the
// framework's WAV writer writes into the PendingFile, given the samples libsndfile would
// have written, so that both builds' recordings hold the same samples.
class RecordingWriter
{
public:
    struct Layout
    {
        const RecordingFormat* format = nullptr;
        int bits = 0;          // 0: the format's default depth
        double quality = -1.0; // lossy formats: 0 to 10; < 0: the default
        int rate = 48000;
        int channels = 2;
        int maxBlock = 512;
    };

    RecordingWriter (const juce::File& target, const Layout& layout, const RecordingTags& tags);
    ~RecordingWriter();

    bool isOpen() const noexcept { return file != nullptr; }
    const juce::String& getError() const noexcept { return error; }

    // The first numSamples of every channel of the block (at most maxBlock).
    bool write (const juce::AudioBuffer<float>& block, int numSamples) noexcept;

    // Ends the encoding and flushes the file to disk; false with a message naming the file
    // and the cause. The file takes its target's place when the output is committed.
    bool finish();
    PendingFile& output() noexcept { return pending; }

private:
    PendingFile pending;
#if SEROVIN_WITH_SNDFILE
    struct Io;

    bool deliver (const unsigned char* bytes, size_t size) noexcept;
    size_t pageNeeds() const noexcept;

    sf_private_tag* file = nullptr;
    int channels;
    bool ogg;
    uint32_t streamNumber;
    std::vector<float> interleaved;
    // An Ogg page on its way out, to be given the recording's own stream number.
    std::vector<unsigned char> page;
    size_t filled = 0;
#else
    class Stream;

    std::unique_ptr<juce::AudioFormatWriter> file;
    int channels, bits = 32;
    // The block in the writer's own integers, one row per channel.
    juce::HeapBlock<int> converted;
    std::vector<const int*> rows;
    int maxBlock;
#endif
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (RecordingWriter)
};
