#include "BenchSupport.h"

#include "synth/Reverb.h"

#include <cmath>
#include <vector>

namespace
{
// The reference against itself: its ratio shows how far the interleaved figures can be trusted.
void reverbOneSampleAtATime (benchmark::State& state)
{
    bench::ReferenceReverb reverb;
    bench::Interleaved measure (state, bench::samplesPerSecond);
    for (auto _ : state)
        measure.run ([&] { reverb.process (bench::samplesPerSecond); });
}

// The program's own reverb, same settings and tone as the reference, a block at a time as the
// output stage calls it.
void programReverb (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    tessel::Reverb reverb;
    reverb.setSampleRate (bench::sampleRate);
    reverb.setParameters (bench::outputStageReverbParameters<tessel::Reverb::Parameters>());

    std::vector<float> tone ((size_t) bench::blockSize);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * (float) std::sin (0.0343 * (double) i);
    std::vector<float> left (tone.size());
    std::vector<float> right (tone.size());

    bench::Interleaved measure (state, bench::blocksPerSecond * bench::blockSize);
    for (auto _ : state)
        measure.run ([&] {
            for (int b = 0; b < bench::blocksPerSecond; ++b)
            {
                left = tone;
                right = tone;
                reverb.processStereo (left.data(), right.data(), bench::blockSize);
                benchmark::DoNotOptimize (left.back());
            }
        });
}

const bool registered = [] {
    bench::measured (benchmark::RegisterBenchmark (bench::referenceName, reverbOneSampleAtATime));
    bench::measured (benchmark::RegisterBenchmark ("Reverb/tessel/block512", programReverb));
    return true;
}();
} // namespace
