#include "sim/Xorshift32.h"
#include "synth/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Parameters = juce::Reverb::Parameters;

enum class Input
{
    noise,    // full-scale noise, different on each side
    silence,  // lets the tails decay into the range the framework's flushing steps quantise
    tiny,     // subnormal noise, straight into the all-passes' outputs
    impulses, // one click per block on the left, none on the right
};

// One stretch of a run: what happens before it, then `blocks` blocks of `length` samples.
struct Step
{
    double rate = 0.0; // a new sample rate first, unless 0
    bool reset = false;
    bool parameters = true; // the settings are handed over before every block, as the synthesiser does
    Parameters settings;
    int length = 512;
    int blocks = 100;
    Input input = Input::noise;
};

Parameters settings (float room, float damping, float wet = 1.0f, float dry = 0.0f, float width = 1.0f, float freeze = 0.0f)
{
    Parameters p;
    p.roomSize = room;
    p.damping = damping;
    p.wetLevel = wet;
    p.dryLevel = dry;
    p.width = width;
    p.freezeMode = freeze;
    return p;
}

struct Case
{
    const char* name;
    std::vector<Step> steps;
};

uint32_t bits (float x)
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

std::string text (float x)
{
    char s[32];
    std::snprintf (s, sizeof s, "%.9g", (double) x);
    return s;
}

// Drives both reverbs with the same calls and returns the first sample whose bits differ
// ("" if none), counting the subnormal outputs seen on the way.
std::string firstDifference (const Case& c, long long& subnormals)
{
    juce::Reverb reference;
    tessel::Reverb reverb;
    uint32_t state = 2463534242u;
    std::vector<float> left, right, expectedLeft, expectedRight;
    long long position = 0;

    for (size_t s = 0; s < c.steps.size(); ++s)
    {
        const Step& step = c.steps[s];
        if (step.rate > 0.0)
        {
            reference.setSampleRate (step.rate);
            reverb.setSampleRate (step.rate);
        }
        if (step.reset)
        {
            reference.reset();
            reverb.reset();
        }
        left.resize ((size_t) step.length);
        right.resize ((size_t) step.length);
        for (int b = 0; b < step.blocks; ++b)
        {
            for (int i = 0; i < step.length; ++i)
            {
                state = tessel::xorshift32 (state);
                const float u = (float) state / 4294967296.0f * 2.0f - 1.0f;
                state = tessel::xorshift32 (state);
                const float v = (float) state / 4294967296.0f * 2.0f - 1.0f;
                switch (step.input)
                {
                    case Input::noise: left[(size_t) i] = u; right[(size_t) i] = v; break;
                    case Input::silence: left[(size_t) i] = right[(size_t) i] = 0.0f; break;
                    case Input::tiny: left[(size_t) i] = u * 1e-39f; right[(size_t) i] = v * 1e-40f; break;
                    case Input::impulses: left[(size_t) i] = i == 0 ? 1.0f : 0.0f; right[(size_t) i] = 0.0f; break;
                }
            }
            if (step.parameters)
            {
                reference.setParameters (step.settings);
                reverb.setParameters (step.settings);
            }
            expectedLeft = left;
            expectedRight = right;
            reference.processStereo (expectedLeft.data(), expectedRight.data(), step.length);
            reverb.processStereo (left.data(), right.data(), step.length);
            for (size_t i = 0; i < left.size(); ++i, ++position)
            {
                for (const auto& [got, want, side] : { std::make_tuple (left[i], expectedLeft[i], "left"),
                                                       std::make_tuple (right[i], expectedRight[i], "right") })
                {
                    if (bits (got) != bits (want))
                        return "step " + std::to_string (s) + ", sample " + std::to_string (position) + " (" + side
                               + "): " + text (got) + " instead of " + text (want);
                    subnormals += std::fpclassify (got) == FP_SUBNORMAL ? 1 : 0;
                }
            }
        }
    }
    return {};
}

TEST (Reverb, GivesTheFrameworksBitsForEveryCallPattern)
{
    const Parameters played = settings (0.85f, 0.65f);
    const std::vector<Case> cases = {
        { "as the synthesiser plays it, 48 kHz",
          { { 48000.0, false, true, played, 512, 2000, Input::noise },
            { 0.0, false, true, played, 512, 300, Input::silence },
            { 0.0, true, true, played, 512, 200, Input::impulses } } },
        { "framework defaults, no set-up, odd blocks",
          { { 0.0, false, false, {}, 1, 3000, Input::noise },
            { 0.0, false, false, {}, 7, 700, Input::noise },
            { 0.0, false, false, {}, 257, 100, Input::noise },
            { 0.0, false, false, {}, 4099, 10, Input::noise } } },
        { "settings change between and inside ramps",
          { { 44100.0, false, true, settings (0.2f, 0.1f, 0.5f, 0.4f, 0.3f), 64, 200, Input::noise },
            { 0.0, false, true, settings (0.99f, 0.9f, 0.8f, 0.1f, 0.7f), 3, 100, Input::noise },
            { 0.0, false, true, settings (0.0f, 0.0f, 0.33f, 0.4f, 0.0f), 1000, 50, Input::noise },
            { 0.0, false, true, settings (0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f), 333, 200, Input::noise },
            { 0.0, false, true, settings (0.7f, 0.3f, 1.0f, 0.0f, 1.0f, 0.0f), 512, 100, Input::noise } } },
        { "resets and sample rates, with and without new line lengths",
          { { 96000.0, false, true, played, 480, 300, Input::noise },
            { 22050.0, false, true, played, 100, 500, Input::noise },
            { 0.0, true, true, played, 256, 100, Input::noise },
            { 22050.5, false, true, played, 256, 100, Input::noise },
            { 8000.0, false, true, played, 500, 100, Input::noise },
            { 44100.0, true, true, settings (0.3f, 0.8f), 2048, 100, Input::noise },
            { 192000.0, false, true, played, 300, 200, Input::noise } } },
        { "silence into the flushing steps, subnormal input",
          { { 44100.0, false, true, played, 512, 100, Input::noise },
            { 0.0, false, true, played, 512, 6000, Input::silence },
            { 0.0, false, true, played, 512, 100, Input::noise },
            { 0.0, true, true, settings (0.85f, 0.65f, 1.0f, 0.5f), 512, 100, Input::tiny },
            { 0.0, false, true, settings (1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f), 512, 2000, Input::silence } } },
    };

    long long subnormals = 0;
    for (const auto& c : cases)
        EXPECT_EQ (firstDifference (c, subnormals), "") << c.name;
    {
        // The engine renders with subnormals flushed to zero.
        const juce::ScopedNoDenormals flushed;
        long long none = 0;
        for (const auto& c : cases)
            EXPECT_EQ (firstDifference (c, none), "") << c.name << ", subnormals flushed";
        EXPECT_EQ (none, 0);
    }
    // The combs flush subnormal input to zero; through the dry path it reaches the outputs.
    EXPECT_GT (subnormals, 50000);
}
} // namespace
