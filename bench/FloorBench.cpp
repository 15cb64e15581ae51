#include "BenchSupport.h"

#include "synth/Synth.h"

#include <cmath>
#include <vector>

namespace
{
// What no exact optimisation can remove: each output sample needs four hyperbolic tangents
// (the voice's saturator, the delay's feedback and the soft clip of both channels) ...
void tanhOfFloat (benchmark::State& state)
{
    std::vector<float> input ((size_t) bench::samplesPerSecond);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.4f * (float) std::sin (0.0343 * (double) i);

    bench::Interleaved measure (state, bench::samplesPerSecond);
    for (auto _ : state)
        measure.run ([&] {
            for (const float x : input)
                benchmark::DoNotOptimize (std::tanh (x));
        });
}

// ... and "Warm light" needs the triangle's sixteen harmonic sines.
void triangleHarmonics (benchmark::State& state)
{
    const double frequency = 220.0;
    const double dt = frequency / bench::sampleRate;
    double phase = 0.0;
    bench::Interleaved measure (state, bench::samplesPerSecond);
    for (auto _ : state)
        measure.run ([&] {
            for (int i = 0; i < bench::samplesPerSecond; ++i)
            {
                benchmark::DoNotOptimize (tessel::Synth::triangle (phase, frequency, bench::sampleRate));
                phase += dt;
                phase -= std::floor (phase);
            }
        });
}

const bool registered = [] {
    bench::measured (benchmark::RegisterBenchmark ("Floor/tanhf", tanhOfFloat));
    bench::measured (benchmark::RegisterBenchmark ("Floor/Synth::triangle", triangleHarmonics));
    return true;
}();
} // namespace
