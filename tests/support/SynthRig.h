#pragma once

#include "engine/SessionSound.h"
#include "synth/Synth.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The engine's controls for "Still water" with both amounts at 0, as fields a test can change
// one at a time.
struct SynthControls : tessel::Synth::Controls
{
    SynthControls() : tessel::Synth::Controls (SESSION_SOUNDS[0].controls (0.0f, 0.0f)) {}

    void applyTo (tessel::Synth& synth) const { synth.controls (*this); }
};

// Steps a copy until its ramp ends, so the synthesiser's own value is left alone.
inline int remainingSteps (juce::SmoothedValue<float> value)
{
    int steps = 0;
    for (; value.isSmoothing(); ++steps)
        value.getNextValue();
    return steps;
}

inline int rampSteps (juce::SmoothedValue<float> value, float newTarget)
{
    value.setTargetValue (newTarget);
    return remainingSteps (value);
}

inline std::vector<float> renderVoice (tessel::Synth& synth, int note, float level, int count)
{
    std::vector<float> out ((size_t) count);
    for (auto& x : out)
        x = synth.sample (note, level);
    return out;
}

inline float peak (const std::vector<float>& x, size_t from = 0)
{
    float p = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

struct StereoOut
{
    std::vector<float> left, right;
};

// Runs the output stage block by block over a dry signal written, as the engine does,
// into every channel of each block.
inline StereoOut runOutput (tessel::Synth& synth, const std::vector<float>& dry, int channels, int blockSize = 512)
{
    StereoOut out;
    juce::AudioBuffer<float> block (channels, blockSize);
    for (size_t start = 0; start < dry.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, dry.size() - start);
        block.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, dry.data() + start, n);
        synth.finish (block);
        for (int i = 0; i < n; ++i)
        {
            out.left.push_back (block.getSample (0, i));
            if (channels > 1)
                out.right.push_back (block.getSample (1, i));
        }
    }
    return out;
}
