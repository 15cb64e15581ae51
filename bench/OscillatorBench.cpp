#include "BenchSupport.h"

#include "synth/ExactSine.h"
#include "synth/Synth.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

// One second of the oscillator's phase at 220 Hz, each phase handed to `wave`.
template <typename Wave>
void acrossPhases (benchmark::State& state, Wave wave)
{
    const double dt = 220.0 / bench::sampleRate;
    double phase = 0.0;
    bench::Interleaved measure (state, bench::samplesPerSecond);
    for (auto _ : state)
        measure.run ([&] {
            for (int i = 0; i < bench::samplesPerSecond; ++i)
            {
                benchmark::DoNotOptimize (wave (phase));
                phase += dt;
                phase -= std::floor (phase);
            }
        });
}

// "Warm light" needs the triangle's sixteen harmonic terms ...
void triangle (benchmark::State& state)
{
    acrossPhases (state, [] (double phase) { return tessel::Synth::triangle (phase, 220.0, bench::sampleRate); });
}

// ... which the C library alone gives at this cost;
void triangleFromTheLibrary (benchmark::State& state)
{
    acrossPhases (state, [] (double phase) {
        float sum = 0.0f;
        for (int k = 1; k <= 31; k += 2)
            sum += tessel::ExactSine::harmonic (twoPi * phase, k);
        return sum * 0.8105694f;
    });
}

// the sine sounds need the fundamental alone.
void sine (benchmark::State& state)
{
    acrossPhases (state, [] (double phase) { return tessel::ExactSine::sine (twoPi * phase); });
}

void sineFromTheLibrary (benchmark::State& state)
{
    acrossPhases (state, [] (double phase) { return (float) std::sin (twoPi * phase); });
}

const bool registered = [] {
    bench::measured (benchmark::RegisterBenchmark ("Oscillator/triangle", triangle));
    bench::measured (benchmark::RegisterBenchmark ("Oscillator/triangle/library", triangleFromTheLibrary));
    bench::measured (benchmark::RegisterBenchmark ("Oscillator/sine", sine));
    bench::measured (benchmark::RegisterBenchmark ("Oscillator/sine/library", sineFromTheLibrary));
    return true;
}();
} // namespace
