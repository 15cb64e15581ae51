#include "BenchSupport.h"

#include "sim/Runtime.h"

namespace
{
// The grain simulation with the session engine's settings, one second of steps per iteration.
void runtimeStep (benchmark::State& state)
{
    tessel::Settings settings;
    tessel::Runtime runtime;
    runtime.configure (settings);
    runtime.reset();
    const double dt = 1.0 / bench::sampleRate;
    // Past the first calls, with grains in the air and on the plate.
    for (int i = 0; i < 5 * bench::samplesPerSecond; ++i)
        runtime.step (dt, settings, false, false);

    bench::Interleaved measure (state, bench::samplesPerSecond);
    for (auto _ : state)
        measure.run ([&] {
            for (int i = 0; i < bench::samplesPerSecond; ++i)
                benchmark::DoNotOptimize (runtime.step (dt, settings, false, false));
        });
}

const auto* const registered = bench::measured (benchmark::RegisterBenchmark ("Runtime/step", runtimeStep));
} // namespace
