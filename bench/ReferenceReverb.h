#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace bench
{
// The yardstick: the reverb the output stage needs, set as the synthesiser sets it and
// called one sample at a time, as the output stage calls it, on a steady tone.
class ReferenceReverb
{
public:
    ReferenceReverb();

    void process (int samples) noexcept;

private:
    juce::Reverb reverb;
    std::vector<float> input;
    size_t position = 0;
};
} // namespace bench
