#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace tessel
{
// The framework's stereo reverb (eight combs and four all-passes per channel), giving the very
// floats juce::Reverb gives for every parameter, sample rate, reset and block length, but
// computed a block at a time: every delay is longer than a block, so the values a block reads
// are known before it starts. The all-passes then run as plain arithmetic over the block, the
// combs' outputs are summed over the block, and only each comb's damping filter stays a
// recurrence, run for four combs at once. Indices wrap by comparison instead of a division.
class Reverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    Reverb();

    void setParameters (const Parameters& newParameters);
    void setSampleRate (double sampleRate);
    void reset();
    void processStereo (float* left, float* right, int numSamples) noexcept;

private:
    static constexpr int numCombs = 8;
    static constexpr int numAllPasses = 4;
    static constexpr int lines = 2 * numCombs; // left combs, then right combs
    static constexpr int blockLength = 128;
    // Rows 4 KiB apart would alias in the processor's store buffer.
    static constexpr int rowLength = blockLength + 4;

    // A ring buffer, read and written a block at a time.
    struct Line
    {
        std::vector<float> buffer;
        int index = 0;

        void setSize (int size);
        // How many of the next `count` positions lie before the end of the buffer.
        int ahead (int count) const noexcept;
        void advance (int count) noexcept;
        void load (float* staged, int count) const noexcept;
        void store (const float* staged, int count) noexcept;
    };

    void processBlock (float* left, float* right, int count) noexcept;
    void runCombs (int count) noexcept;
    void runAllPasses (Line* channel, float* samples, int count) noexcept;

    float gain = 0.0f;
    // The longest block all lines allow: no line may be read where the same block writes.
    int longestBlock = 1;

    std::array<Line, lines> combs;
    std::array<Line, 2 * numAllPasses> allPasses;
    alignas (16) std::array<float, lines> last {};

    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;

    // One block: each comb's values as read (then as written), the same sample by
    // sample (four vectors of four combs each), the inputs, the smoothed values.
    alignas (16) float staged[lines][rowLength] {};
    alignas (16) float interleaved[blockLength][lines] {};
    alignas (16) float input[blockLength] {};
    alignas (16) float keep[blockLength] {};
    alignas (16) float damp[blockLength] {};
    alignas (16) float feedbackLevel[blockLength] {};
    alignas (16) float dry[blockLength] {};
    alignas (16) float wet1[blockLength] {};
    alignas (16) float wet2[blockLength] {};
    alignas (16) float outLeft[blockLength] {};
    alignas (16) float outRight[blockLength] {};
};
} // namespace tessel
