#include "BenchSupport.h"

#include "engine/SessionChoices.h"
#include "synth/Synth.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
// With the screen's default amounts.
void applySound (tessel::Synth& synth, const SessionSound& sound)
{
    synth.controls (sound.controls (defaultFraction (SessionSetting::reverb), defaultFraction (SessionSetting::delay)));
}

// The voice, settled on a sound, playing one note at a steady loudness target, a block at a
// time as the engine renders it, about a second of blocks per iteration.
void synthRender (benchmark::State& state, const SessionSound& sound)
{
    juce::ScopedNoDenormals noDenormals;
    tessel::Synth synth;
    synth.prepare (bench::sampleRate, bench::blockSize);
    applySound (synth, sound);
    const std::vector<int> notes ((size_t) bench::blockSize, 57);
    const std::vector<float> levels ((size_t) bench::blockSize, 0.8f);
    std::vector<float> out ((size_t) bench::blockSize);
    for (int b = 0; b < bench::blocksPerSecond; ++b)
        synth.render (notes.data(), levels.data(), out.data(), bench::blockSize);

    bench::Interleaved measure (state, bench::blocksPerSecond * bench::blockSize);
    for (auto _ : state)
        measure.run ([&] {
            for (int b = 0; b < bench::blocksPerSecond; ++b)
            {
                synth.render (notes.data(), levels.data(), out.data(), bench::blockSize);
                benchmark::DoNotOptimize (out.back());
            }
        });
}

// The voice while its filter's cutoff and resonance ramp at every sample, as when a sound's
// controls move: each block aims both at another value before the last ramp has ended.
void synthRamping (benchmark::State& state, const SessionSound& sound)
{
    juce::ScopedNoDenormals noDenormals;
    tessel::Synth synth;
    synth.prepare (bench::sampleRate, bench::blockSize);
    auto controls = sound.controls (defaultFraction (SessionSetting::reverb), defaultFraction (SessionSetting::delay));
    auto aimed = [&] (int b) {
        auto c = controls;
        c.cutoffHz *= b % 2 == 0 ? 1.5f : 0.75f;
        c.resonance *= b % 2 == 0 ? 1.25f : 0.8f;
        return c;
    };
    const std::vector<int> notes ((size_t) bench::blockSize, 57);
    const std::vector<float> levels ((size_t) bench::blockSize, 0.8f);
    std::vector<float> out ((size_t) bench::blockSize);
    for (int b = 0; b < bench::blocksPerSecond; ++b)
    {
        synth.controls (aimed (b));
        synth.render (notes.data(), levels.data(), out.data(), bench::blockSize);
    }

    bench::Interleaved measure (state, bench::blocksPerSecond * bench::blockSize);
    for (auto _ : state)
        measure.run ([&] {
            for (int b = 0; b < bench::blocksPerSecond; ++b)
            {
                synth.controls (aimed (b));
                synth.render (notes.data(), levels.data(), out.data(), bench::blockSize);
                benchmark::DoNotOptimize (out.back());
            }
        });
}

// The output stage over blocks of a steady tone, about a second of them per iteration.
void synthFinish (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    tessel::Synth synth;
    synth.prepare (bench::sampleRate, bench::blockSize);
    applySound (synth, SESSION_SOUNDS[0]);

    juce::AudioBuffer<float> tone (1, bench::blockSize);
    for (int i = 0; i < bench::blockSize; ++i)
        tone.setSample (0, i, 0.3f * (float) std::sin (0.0343 * i));
    juce::AudioBuffer<float> buffer (2, bench::blockSize);
    for (int b = 0; b < bench::blocksPerSecond; ++b)
    {
        buffer.copyFrom (0, 0, tone, 0, 0, bench::blockSize);
        synth.finish (buffer);
    }

    bench::Interleaved measure (state, bench::blocksPerSecond * bench::blockSize);
    for (auto _ : state)
    {
        measure.run ([&] {
            for (int b = 0; b < bench::blocksPerSecond; ++b)
            {
                buffer.copyFrom (0, 0, tone, 0, 0, bench::blockSize);
                synth.finish (buffer);
            }
        });
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[bench::blockSize - 1]);
    }
}

const bool registered = [] {
    for (const auto& sound : SESSION_SOUNDS)
        bench::measured (benchmark::RegisterBenchmark (("Synth/render/" + bench::benchName (sound)).c_str(), synthRender, sound));
    for (const auto& sound : SESSION_SOUNDS)
        bench::measured (benchmark::RegisterBenchmark (("Synth/ramping/" + bench::benchName (sound)).c_str(), synthRamping, sound));
    bench::measured (benchmark::RegisterBenchmark ("Synth/finish/block512", synthFinish));
    return true;
}();
} // namespace
