#include "support/EngineDriver.h"

#include "synth/Synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using testing_support::EngineDriver;

// Pins the session engine's output sample for sample: any change to the audio path that
// moves one float fails here. The reference hashes were made by the plain implementation;
// scripts/regenerate-golden.sh rewrites them, and only when a change of sound is intended.
namespace
{
constexpr double runSeconds = 90.0;

struct GoldenRun
{
    const char* name;
    bool wholeEngine; // else the synthesiser alone, through every waveform and filter mode
    int sound;
    double rate;
    int blockSize;
    int channels;
};

const GoldenRun goldenRuns[] = {
    { "still-water-44100", true, 0, 44100.0, 512, 2 },
    { "still-water-48000", true, 0, 48000.0, 512, 2 },
    { "warm-light-44100", true, 1, 44100.0, 512, 2 },
    { "warm-light-48000", true, 1, 48000.0, 512, 2 },
    { "night-sky-44100", true, 2, 44100.0, 512, 2 },
    { "night-sky-48000", true, 2, 48000.0, 512, 2 },
    // Blocks that share no factor with the ramp lengths catch state lost at block boundaries.
    { "warm-light-48000-block333", true, 1, 48000.0, 333, 2 },
    { "night-sky-44100-mono", true, 2, 44100.0, 512, 1 },
    { "synth-every-mode-48000", false, 0, 48000.0, 512, 2 },
    { "synth-every-mode-44100-block333", false, 0, 44100.0, 333, 2 },
};

void PrintTo (const GoldenRun& run, std::ostream* os)
{
    *os << run.name;
}

uint64_t mix64 (uint64_t x) noexcept
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

// A chained 64-bit mix of the samples' bit patterns; +0 and -0 hash alike.
struct SampleHash
{
    uint64_t state = 0x243f6a8885a308d3ull;

    void add (float v) noexcept
    {
        uint32_t bits = 0;
        if (v != 0.0f)
            std::memcpy (&bits, &v, sizeof (bits));
        state = mix64 ((state ^ bits) + 0x9e3779b97f4a7c15ull);
    }
};

struct RunHashes
{
    uint64_t whole = 0;
    std::vector<uint64_t> seconds;
    float peak = 0.0f;
};

// Hashes a run block by block: the whole of it and each second on its own.
class RunHasher
{
public:
    RunHasher (double rate, long long totalSamples) : secondLength ((long long) rate), total (totalSamples) {}

    bool done() const noexcept { return count >= total; }

    void add (const juce::AudioBuffer<float>& block, int numSamples)
    {
        for (int i = 0; i < numSamples && count < total; ++i, ++count)
        {
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
            {
                const float v = block.getSample (ch, i);
                whole.add (v);
                second.add (v);
                hashes.peak = std::max (hashes.peak, std::abs (v));
            }
            if ((count + 1) % secondLength == 0)
            {
                hashes.seconds.push_back (second.state);
                second = {};
            }
        }
    }

    RunHashes result()
    {
        hashes.whole = whole.state;
        return hashes;
    }

private:
    long long secondLength, total, count = 0;
    SampleHash whole, second;
    RunHashes hashes;
};

// Start, new reverb and delay amounts at 20 s, the next sound at 40 s, a louder volume at
// 60 s and Stop at 80 s, each taken at the first block that starts at or after its time;
// the last seconds hold the stop fade and the silence after it.
RunHashes renderEngine (const GoldenRun& run)
{
    SerovinEngine engine;
    engine.sound = run.sound;
    EngineDriver driver (engine, run.rate, run.blockSize, run.channels);
    const auto at = [&] (double seconds) { return (long long) std::llround (seconds * run.rate); };
    RunHasher hasher (run.rate, at (runSeconds));

    engine.command = 1;
    bool amounts = false, changed = false, louder = false, stopped = false;
    while (! hasher.done())
    {
        const long long first = driver.samplesRendered();
        if (! amounts && first >= at (20.0))
        {
            engine.reverb = 0.3f;
            engine.delay = 0.5f;
            amounts = true;
        }
        if (! changed && first >= at (40.0))
        {
            engine.sound = (run.sound + 1) % 3;
            changed = true;
        }
        if (! louder && first >= at (60.0))
        {
            engine.volume = 0.8f;
            louder = true;
        }
        if (! stopped && first >= at (80.0))
        {
            engine.command = 2;
            stopped = true;
        }
        hasher.add (driver.block(), run.blockSize);
    }
    return hasher.result();
}

// The synthesiser alone, through controls the engine never sends: every waveform code and
// filter mode (also the silent ones, 7 and 3) in turn, with gliding cutoff, resonance, delay
// and amounts, notes high enough to lose harmonics, held notes and falling loudness targets.
RunHashes renderSynth (const GoldenRun& run)
{
    tessel::Synth synth;
    synth.prepare (run.rate, run.blockSize);
    juce::AudioBuffer<float> block (run.channels, run.blockSize);
    const auto segmentLength = (long long) (run.rate * 1.5);
    const auto noteLength = (long long) (run.rate * 0.35);
    const int waveforms[] = { 0, 1, 2, 3, 4, 7 };
    const int notes[] = { 48, 60, -1, 100, 72, 30, 115, 55 };
    RunHasher hasher (run.rate, (long long) (run.rate * 60.0));

    long long n = 0;
    while (! hasher.done())
    {
        const auto segment = (int) (n / segmentLength);
        tessel::Synth::Controls controls;
        controls.waveform = waveforms[segment % 6];
        controls.filterMode = (segment / 2) % 4;
        controls.cutoffHz = segment % 9 == 4 ? 10.0f : 200.0f + 450.0f * (float) (segment % 7);
        controls.resonance = 0.4f + 0.35f * (float) (segment % 4);
        controls.voiceGain = 0.65f;
        controls.reverbMix = 0.15f * (float) (segment % 5);
        controls.roomSize = 0.85f;
        controls.damping = 0.65f;
        controls.outputGain = 0.8f;
        controls.delayMs = 300.0f + 250.0f * (float) (segment % 3);
        controls.feedback = 0.35f;
        controls.delayMix = 0.2f * (float) (segment % 4);
        synth.controls (controls);
        for (int i = 0; i < run.blockSize; ++i, ++n)
        {
            const auto sinceNote = n % noteLength;
            const float level = (float) std::max (0.0, 1.0 - (double) sinceNote / (double) noteLength);
            block.setSample (0, i, synth.sample (notes[(n / noteLength) % 8], level));
        }
        synth.finish (block);
        hasher.add (block, run.blockSize);
    }
    return hasher.result();
}

RunHashes render (const GoldenRun& run)
{
    return run.wholeEngine ? renderEngine (run) : renderSynth (run);
}

std::string goldenPath()
{
    return std::string (SEROVIN_SOURCE_DIR) + "/tests/golden/engine-output.txt";
}

std::string hex (uint64_t v)
{
    char text[17];
    std::snprintf (text, sizeof (text), "%016llx", (unsigned long long) v);
    return text;
}

// One line per run: its name, the hash of the whole run, then the hash of every second.
std::map<std::string, RunHashes> loadGolden()
{
    std::map<std::string, RunHashes> golden;
    std::ifstream file (goldenPath());
    std::string line;
    while (std::getline (file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        std::string name, value;
        fields >> name >> value;
        auto& hashes = golden[name];
        hashes.whole = std::stoull (value, nullptr, 16);
        while (fields >> value)
            hashes.seconds.push_back (std::stoull (value, nullptr, 16));
    }
    return golden;
}

class GoldenOutput : public ::testing::TestWithParam<GoldenRun> {};

TEST_P (GoldenOutput, EverySampleMatchesTheReference)
{
    const auto& run = GetParam();
    const auto golden = loadGolden();
    const auto found = golden.find (run.name);
    ASSERT_NE (found, golden.end()) << "no reference for " << run.name << " in " << goldenPath();
    const auto& expected = found->second;

    const auto actual = render (run);
    EXPECT_GT (actual.peak, 0.05f) << "the run is silent";
    ASSERT_EQ (actual.seconds.size(), expected.seconds.size());
    for (size_t k = 0; k < actual.seconds.size(); ++k)
        ASSERT_EQ (hex (actual.seconds[k]), hex (expected.seconds[k]))
            << "first difference within second " << k << ", samples " << (long long) k * (long long) run.rate
            << " to " << (long long) (k + 1) * (long long) run.rate - 1;
    EXPECT_EQ (hex (actual.whole), hex (expected.whole));
}

INSTANTIATE_TEST_SUITE_P (Runs, GoldenOutput, ::testing::ValuesIn (goldenRuns),
                          [] (const ::testing::TestParamInfo<GoldenRun>& param) {
                              std::string name = param.param.name;
                              for (auto& c : name)
                                  if (c == '-')
                                      c = '_';
                              return name;
                          });

// Run only by scripts/regenerate-golden.sh.
TEST (GoldenOutputData, DISABLED_Regenerate)
{
    std::ofstream file (goldenPath());
    ASSERT_TRUE (file.good()) << goldenPath();
    file << "# Session engine output: run, hash of the whole run, hash of each second.\n"
            "# Written by scripts/regenerate-golden.sh; GoldenOutputTest.cpp describes the runs.\n";
    for (const auto& run : goldenRuns)
    {
        const auto hashes = render (run);
        file << run.name << ' ' << hex (hashes.whole);
        for (auto h : hashes.seconds)
            file << ' ' << hex (h);
        file << '\n';
    }
    ASSERT_TRUE (file.good());
}
} // namespace
