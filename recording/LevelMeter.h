#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The peak and RMS level of everything a recording holds, over all channels.
class LevelMeter
{
public:
    void add (const juce::AudioBuffer<float>& block, int numSamples) noexcept;

    float peak() const noexcept { return highest; }
    double rms() const noexcept;

    static double decibels (double level) noexcept; // dBFS; -inf for silence

private:
    double sumSquares = 0.0;
    long long values = 0;
    float highest = 0.0f;
};
