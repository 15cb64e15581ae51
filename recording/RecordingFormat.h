#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The file formats a session can be recorded to, one entry each: what the format is
// called on the command line and in file names, what it can hold, and how libsndfile
// writes it.
struct RecordingFormat
{
    struct Depth
    {
        int bits;
        int encoding; // libsndfile's subtype for this depth
    };

    const char* name;        // the --format value and the file name extension
    const char* title;       // how messages and the help name it
    int container;           // libsndfile's major format
    std::vector<Depth> depths; // lossless formats: the depths they hold, the default first
    int lossyEncoding;       // lossy formats: libsndfile's subtype; 0 for lossless ones
    int minRate, maxRate;
    std::vector<int> onlyRates; // when not empty, the only rates the format takes
    // Lossy formats: libsndfile's compression level (0 least, 1 most) at --quality 10; 0 at
    // --quality 10 for formats whose level is a quality scale of their own.
    double leastCompression = 0.0;

    bool isLossy() const noexcept { return lossyEncoding != 0; }
    // Everything but WAV, whose samples go out as they are or merely converted.
    bool isCompressed() const noexcept;
    int defaultBits() const noexcept { return depths.empty() ? 0 : depths.front().bits; }

    // libsndfile's compression level for a --quality from 0 to 10 (< 0: the default).
    double compressionFor (double quality) const noexcept;

    // The libsndfile format word for a depth (0 = the default; ignored for lossy formats),
    // or 0 when the format cannot hold that depth.
    int sndfileFormat (int bits) const noexcept;

    // Empty when the format can hold these settings, else a message naming the option at
    // fault and what the format takes. bits 0 is the format's default; quality < 0 is none.
    juce::String check (int bits, int rate, double quality) const;

    static const std::vector<RecordingFormat>& all();
    static const RecordingFormat* named (const juce::String& name);
    static const RecordingFormat* forFile (const juce::String& fileName);
    static juce::String names (const juce::String& prefix = {}); // "wav, flac, ..."
    static juce::String titles();                                 // "WAV, FLAC, ... or MP3"

    // "8000 to 192000 Hz", or the rates listed; "24 or 16": the depths, the default first.
    juce::String rates() const;
    juce::String bitList() const;

    // One help line per format: its name, what it holds and the rates it takes.
    static juce::String usage (const juce::String& indent);

    // --quality: 0 smallest to 10 best; Vorbis and MP3 take it as their own quality scale,
    // Opus as a bit rate (the default is about 130 kbit/s in stereo).
    static constexpr double defaultQuality = 6.0;
};
