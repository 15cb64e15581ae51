#pragma once

#include <benchmark/benchmark.h>

namespace bench
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int samplesPerSecond = 48000;

// Every figure is reported per sample, relative to this benchmark.
constexpr const char* referenceName = "Reverb/ProcessStereoOneSampleAtATime";

// The reporter divides each iteration's time by this count.
inline void samplesPerIteration (benchmark::State& state, int samples)
{
    state.counters["samples"] = benchmark::Counter (samples);
    state.SetItemsProcessed (state.iterations() * samples);
}

// The synthesiser's settings for each sound, as the session engine hands them over.
struct Sound
{
    const char* name;
    int waveform;
    float cutoffHz;
    float delayMs;
    int transpose;
};

constexpr Sound sounds[] = {
    { "StillWater", 0, 1200.0f, 750.0f, 0 },
    { "WarmLight", 1, 700.0f, 750.0f, 2 },
    { "NightSky", 0, 1200.0f, 1100.0f, 5 },
};
} // namespace bench
