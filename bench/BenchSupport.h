#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace bench
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int samplesPerSecond = 48000;

// Every figure is reported per sample, relative to this benchmark.
constexpr const char* referenceName = "Reverb/ProcessStereoOneSampleAtATime";

// Every benchmark also reports its fastest repetition under this name.
constexpr const char* fastestName = "min";

inline benchmark::internal::Benchmark* withFastest (benchmark::internal::Benchmark* b)
{
    return b->ComputeStatistics (fastestName, [] (const std::vector<double>& v) {
        return *std::min_element (v.begin(), v.end());
    });
}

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
