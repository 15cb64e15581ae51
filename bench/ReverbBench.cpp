#include "BenchSupport.h"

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

const auto* const registered = bench::measured (benchmark::RegisterBenchmark (bench::referenceName, reverbOneSampleAtATime));
} // namespace
