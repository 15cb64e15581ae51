#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace bench
{
// The settings the output stage gives its reverb, for either reverb class.
template <typename Parameters>
Parameters outputStageReverbParameters()
{
    Parameters parameters;
    parameters.roomSize = 0.85f;
    parameters.damping = 0.65f;
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    return parameters;
}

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
