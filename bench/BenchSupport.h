#pragma once

#include "ReferenceReverb.h"

#include "engine/SessionSound.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

namespace bench
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int samplesPerSecond = 48000;
constexpr int blocksPerSecond = 94;

constexpr const char* referenceName = "Reverb/ProcessStereoOneSampleAtATime";

// The counter that holds a benchmark's time per sample over the reference's.
constexpr const char* ratioName = "x_reference";

// Every benchmark also reports its fastest repetition under this name.
constexpr const char* fastestName = "min";

// Registers a benchmark that times itself (see Interleaved) with its fastest repetition.
inline benchmark::internal::Benchmark* measured (benchmark::internal::Benchmark* b)
{
    return b->UseManualTime()->ComputeStatistics (fastestName, [] (const std::vector<double>& v) {
        return *std::min_element (v.begin(), v.end());
    });
}

// Times each piece of the audio path and, right after it, the reference over as many
// samples, so that both run at the same moment on the same core whatever else the machine
// is doing. The benchmark's own time is the piece's alone; the ratio of the two sums is
// the figure that holds on a busy or a slower machine. Pieces of about a second keep the
// cost of each one's data coming back into the caches after the other out of the figures.
class Interleaved
{
public:
    Interleaved (benchmark::State& s, int samplesPerPiece) : state (s), samples (samplesPerPiece) {}

    ~Interleaved()
    {
        state.counters["samples"] = benchmark::Counter (samples);
        state.counters[ratioName] = benchmark::Counter (reference.count() > 0.0 ? work.count() / reference.count() : 0.0);
        state.SetItemsProcessed (state.iterations() * samples);
    }

    template <typename Piece>
    void run (Piece&& piece)
    {
        const auto started = Clock::now();
        piece();
        const auto between = Clock::now();
        yardstick.process (samples);
        const auto ended = Clock::now();
        work += between - started;
        reference += ended - between;
        state.SetIterationTime (std::chrono::duration<double> (between - started).count());
    }

private:
    using Clock = std::chrono::steady_clock;
    benchmark::State& state;
    int samples;
    ReferenceReverb yardstick;
    std::chrono::duration<double> work {}, reference {};
};

// A sound's name as a benchmark names it: "warm-light" is "WarmLight".
inline std::string benchName (const SessionSound& sound)
{
    std::string name;
    bool upper = true;
    for (const char* c = sound.optionName; *c != '\0'; ++c)
    {
        if (*c == '-')
            upper = true;
        else
        {
            name += upper ? (char) std::toupper ((unsigned char) *c) : *c;
            upper = false;
        }
    }
    return name;
}
} // namespace bench
