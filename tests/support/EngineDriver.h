#pragma once

#include "engine/SerovinEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace testing_support
{
// Drives a SerovinEngine the way an audio device does: prepared once, then called
// block by block through getNextAudioBlock with a fixed sample rate and block size.
class EngineDriver
{
public:
    EngineDriver (SerovinEngine& engineToDrive, double rate, int blockSize, int channels = 2);

    // Renders one block; returns the samples it produced.
    const juce::AudioBuffer<float>& block();
    const juce::AudioBuffer<float>& block (int numSamples);

    // Renders whole blocks until at least `seconds` have been produced. Every block is
    // handed to `onBlock` (with the index of its first sample) before the next one runs.
    void run (double seconds,
              const std::function<void (const juce::AudioBuffer<float>&, long long firstSample)>& onBlock = {});

    // Renders `seconds` and returns channel `channel` of everything produced.
    std::vector<float> capture (double seconds, int channel = 0);

    long long samplesRendered() const noexcept { return rendered; }
    double sampleRate() const noexcept { return rate; }
    int blockSize() const noexcept { return size; }

private:
    SerovinEngine& engine;
    double rate;
    int size;
    juce::AudioBuffer<float> buffer;
    long long rendered = 0;
};
} // namespace testing_support
