#include "BenchSupport.h"

#include <cmath>
#include <vector>

namespace
{
// What no exact optimisation can remove: each output sample needs four hyperbolic tangents
// (the voice's saturator, the delay's feedback and the soft clip of both channels).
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

const bool registered = [] {
    bench::measured (benchmark::RegisterBenchmark ("Floor/tanhf", tanhOfFloat));
    return true;
}();
} // namespace
