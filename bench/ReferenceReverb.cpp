/*
 * Runs juce::Reverb one sample per call over a sine computed beforehand, resuming where the last
 * call stopped, so no sine calculation falls into the timed work.
 */
#include "ReferenceReverb.h"

#include "BenchSupport.h"

#include <cmath>

namespace bench
{
ReferenceReverb::ReferenceReverb() : input ((size_t) samplesPerSecond)
{
    reverb.setSampleRate (sampleRate);
    reverb.setParameters (bench::outputStageReverbParameters<juce::Reverb::Parameters>());

    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.3f * (float) std::sin (0.0343 * (double) i);
}

void ReferenceReverb::process (int samples) noexcept
{
    // Decaying reverb tails can sink into denormals, which many processors handle slowly.
    juce::ScopedNoDenormals noDenormals;
    for (int i = 0; i < samples; ++i)
    {
        float left = input[position];
        float right = left;
        reverb.processStereo (&left, &right, 1);
        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (right);
        position = position + 1 == input.size() ? 0 : position + 1;
    }
}
} // namespace bench
