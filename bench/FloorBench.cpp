#include "BenchSupport.h"

#include "synth/ExactTanh.h"
#include "synth/Synth.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Each output sample needs four hyperbolic tangents (the voice's saturator, the delay's
// feedback and the soft clip of both channels): the library's, one at a time ...
std::vector<float> tanhInput()
{
    std::vector<float> input ((size_t) bench::samplesPerSecond);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.4f * (float) std::sin (0.0343 * (double) i);
    return input;
}

void tanhOfFloat (benchmark::State& state)
{
    const auto input = tanhInput();
    bench::Interleaved measure (state, bench::samplesPerSecond);
    for (auto _ : state)
        measure.run ([&] {
            for (const float x : input)
                benchmark::DoNotOptimize (std::tanh (x));
        });
}

// ... and the same floats from the processor's kernel, over the stretches the pipeline has.
void exactTanh (benchmark::State& state)
{
    const auto input = tanhInput();
    std::vector<float> output (input.size());
    bench::Interleaved measure (state, bench::samplesPerSecond);
    for (auto _ : state)
        measure.run ([&] {
            for (size_t i = 0; i < input.size(); i += (size_t) tessel::Synth::stretch)
                tessel::ExactTanh::tanh (input.data() + i, output.data() + i,
                                         (int) std::min ((size_t) tessel::Synth::stretch, input.size() - i));
            benchmark::DoNotOptimize (output.back());
        });
}

const bool registered = [] {
    bench::measured (benchmark::RegisterBenchmark ("Floor/tanhf", tanhOfFloat));
    bench::measured (benchmark::RegisterBenchmark ("Floor/tanhf/exact", exactTanh));
    return true;
}();
} // namespace
