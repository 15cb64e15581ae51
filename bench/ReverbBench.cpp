#include "BenchSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace
{
// The yardstick: the reverb the output stage needs, set as the synthesiser sets it and
// called one sample at a time, as the output stage calls it.
void reverbOneSampleAtATime (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    juce::Reverb reverb;
    reverb.setSampleRate (bench::sampleRate);
    juce::Reverb::Parameters parameters;
    parameters.roomSize = 0.85f;
    parameters.damping = 0.65f;
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    reverb.setParameters (parameters);

    std::vector<float> input ((size_t) bench::samplesPerSecond);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.3f * (float) std::sin (0.0343 * (double) i);

    for (auto _ : state)
    {
        for (const float x : input)
        {
            float left = x;
            float right = x;
            reverb.processStereo (&left, &right, 1);
            benchmark::DoNotOptimize (left);
            benchmark::DoNotOptimize (right);
        }
    }
    bench::samplesPerIteration (state, bench::samplesPerSecond);
}

const auto* const registered = bench::withFastest (benchmark::RegisterBenchmark (bench::referenceName, reverbOneSampleAtATime));
} // namespace
