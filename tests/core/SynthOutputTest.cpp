#include "support/SynthRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
// Prepares, hands over the controls, lets every ramp finish on silence and then clears the
// lines, so a test's input meets settled settings and an empty delay at write position 0.
void settle (tessel::Synth& synth, double rate, const SynthControls& controls)
{
    synth.prepare (rate, 512);
    controls.applyTo (synth);
    runOutput (synth, std::vector<float> ((size_t) (0.06 * rate)), 2);
    synth.reset();
}

std::vector<float> impulses (size_t length, std::initializer_list<float> heads)
{
    std::vector<float> x (length);
    std::copy (heads.begin(), heads.end(), x.begin());
    return x;
}

std::vector<size_t> nonZero (const std::vector<float>& x)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            at.push_back (i);
    return at;
}

SynthControls echoesOnly()
{
    SynthControls c;
    c.delayMix = 1.0f;
    c.reverbMix = 0.0f;
    return c;
}

using SynthDry = testing::TestWithParam<int>;
} // namespace

TEST_P (SynthDry, WithoutDelayAndReverbOnlyTheOutputGainActs)
{
    SynthControls controls;
    controls.outputGain = 0.5f;
    tessel::Synth synth;
    settle (synth, 44100.0, controls);

    std::vector<float> dry (2000);
    for (size_t i = 0; i < dry.size(); ++i)
        dry[i] = 0.9f * std::sin (0.05f * (float) i) + (i % 7 == 0 ? 0.05f : 0.0f);
    const auto out = runOutput (synth, dry, GetParam());

    for (size_t i = 0; i < dry.size(); ++i)
    {
        ASSERT_EQ (out.left[i], 0.5f * dry[i]) << i;
        if (GetParam() > 1)
        {
            ASSERT_EQ (out.right[i], 0.5f * dry[i]) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Channels, SynthDry, testing::Values (1, 2));

TEST (SynthDelay, ImpulseEchoesPingPongBetweenTheChannels)
{
    const float a = 0.9f, g = 0.8f, fb = 0.35f;
    tessel::Synth synth;
    settle (synth, 48000.0, echoesOnly());
    ASSERT_EQ (synth.delayTime.getCurrentValue(), 36000.0f);
    ASSERT_FALSE (synth.delayTime.isSmoothing());

    const auto out = runOutput (synth, impulses (110000, { a }), 2);

    EXPECT_EQ (nonZero (out.left), (std::vector<size_t> { 36000, 108000 }));
    EXPECT_EQ (nonZero (out.right), (std::vector<size_t> { 72000 }));
    EXPECT_FLOAT_EQ (out.left[36000], g * std::tanh (a));
    EXPECT_FLOAT_EQ (out.right[72000], g * fb * std::tanh (a));
    EXPECT_FLOAT_EQ (out.left[108000], g * std::tanh (fb * fb * std::tanh (a)));
    EXPECT_EQ (synth.writeIndex, 110000u - 100802u);
}

// 375 ms at 44.1 kHz is 16537.5 samples: each echo is shared between two neighbours, and the
// first read, half a sample before the line's start, comes from its far end.
TEST (SynthDelay, FractionalDelayAveragesNeighbouringSamples)
{
    const float a = 0.5f, b = -0.25f;
    auto controls = echoesOnly();
    controls.delayMs = 375.0f;
    controls.feedback = 0.0f;
    controls.outputGain = 1.0f;
    tessel::Synth synth;
    settle (synth, 44100.0, controls);
    ASSERT_EQ (synth.delayTime.getCurrentValue(), 16537.5f);

    const auto out = runOutput (synth, impulses (20000, { a, b }), 2);

    EXPECT_EQ (nonZero (out.left), (std::vector<size_t> { 16537, 16538, 16539 }));
    EXPECT_FLOAT_EQ (out.left[16537], 0.5f * std::tanh (a));
    EXPECT_FLOAT_EQ (out.left[16538], 0.5f * (std::tanh (a) + std::tanh (b)));
    EXPECT_FLOAT_EQ (out.left[16539], 0.5f * std::tanh (b));
    EXPECT_TRUE (nonZero (out.right).empty());
}

TEST (SynthDelay, RecirculationStaysBoundedWhateverTheInput)
{
    auto controls = echoesOnly();
    controls.feedback = 1.5f;
    controls.delayMs = 20.0f;
    tessel::Synth synth;
    settle (synth, 44100.0, controls);

    runOutput (synth, std::vector<float> (44100, 40.0f), 2);

    for (auto v : synth.delayLeft)
        ASSERT_LE (std::abs (v), 1.0f);
    for (auto v : synth.delayRight)
        ASSERT_LE (std::abs (v), 0.9f);
}

// The feedback's tangents are taken a stretch at a time only where no tap of the stretch can
// read what the stretch writes. At 8 kHz the shortest delay, 20 ms, is 160 samples, shorter
// than a stretch, and its glides to 40 ms and back cross every stretch length; loud input
// and feedback keep the tangent far from the identity. Every block is checked against the
// delay run sample by sample on a copy of the synthesiser taken before the block.
TEST (SynthDelay, ShortAndGlidingDelaysFeedBackAsSampleBySample)
{
    const double rate = 8000.0;
    auto controls = echoesOnly();
    controls.delayMs = 20.0f;
    controls.feedback = 0.9f;
    tessel::Synth synth;
    settle (synth, rate, controls);

    const int blockSize = 512;
    juce::AudioBuffer<float> block (2, blockSize);
    uint32_t noise = 2463534242u;
    for (int b = 0; b < 60; ++b)
    {
        if (b % 10 == 3)
        {
            controls.delayMs = controls.delayMs == 20.0f ? 40.0f : 20.0f;
            controls.applyTo (synth);
        }
        for (int i = 0; i < blockSize; ++i)
        {
            const float x = 1.5f * tessel::Synth::noise (noise);
            block.setSample (0, i, x);
            block.setSample (1, i, x);
        }
        tessel::Synth plain = synth;
        std::vector<float> expectedLeft (blockSize), expectedRight (blockSize);
        const auto length = (uint64_t) plain.delayLeft.size();
        for (int i = 0; i < blockSize; ++i)
        {
            const float x = block.getSample (0, i);
            double p = (double) plain.writeIndex - (double) plain.delayTime.getNextValue();
            if (p < 0.0)
                p += (double) length;
            const auto j = (uint64_t) p;
            const auto t = (float) (p - (double) j);
            const auto next = (j + 1) % length;
            const float leftTap = plain.delayLeft[j] * (1.0f - t) + plain.delayLeft[next] * t;
            const float rightTap = plain.delayRight[j] * (1.0f - t) + plain.delayRight[next] * t;
            const float fb = plain.feedback.getNextValue();
            const float mix = plain.delayMix.getNextValue();
            plain.delayLeft[plain.writeIndex] = std::tanh (x + fb * rightTap);
            plain.delayRight[plain.writeIndex] = leftTap * fb;
            plain.writeIndex = (plain.writeIndex + 1) % length;
            expectedLeft[(size_t) i] = plain.outputGain.getTargetValue() * ((1.0f - mix) * x + mix * leftTap);
            expectedRight[(size_t) i] = plain.outputGain.getTargetValue() * ((1.0f - mix) * x + mix * rightTap);
        }

        synth.finish (block);

        ASSERT_EQ (synth.writeIndex, plain.writeIndex);
        for (size_t n = 0; n < length; ++n)
        {
            ASSERT_EQ (synth.delayLeft[n], plain.delayLeft[n]) << "block " << b << " line position " << n;
            ASSERT_EQ (synth.delayRight[n], plain.delayRight[n]) << "block " << b << " line position " << n;
        }
        for (int i = 0; i < blockSize; ++i)
        {
            ASSERT_EQ (block.getSample (0, i), expectedLeft[(size_t) i]) << "block " << b << " sample " << i;
            ASSERT_EQ (block.getSample (1, i), expectedRight[(size_t) i]) << "block " << b << " sample " << i;
        }
    }
}

TEST (SynthOutput, OneChannelGetsTheAverageOfTheStereoPair)
{
    SynthControls controls;
    controls.delayMix = 0.5f;
    controls.reverbMix = 0.6f;
    controls.delayMs = 20.0f;
    tessel::Synth stereo, mono;
    settle (stereo, 48000.0, controls);
    settle (mono, 48000.0, controls);

    std::vector<float> dry (9600);
    for (size_t i = 0; i < 2400; ++i)
        dry[i] = 0.7f * std::sin (0.03f * (float) i);
    const auto pair = runOutput (stereo, dry, 2);
    const auto folded = runOutput (mono, dry, 1);

    size_t differing = 0;
    for (size_t i = 0; i < dry.size(); ++i)
    {
        ASSERT_EQ (folded.left[i], (pair.left[i] + pair.right[i]) * 0.5f) << i;
        differing += pair.left[i] != pair.right[i] ? 1 : 0;
    }
    EXPECT_GT (differing, 1000u);
}

TEST (SynthOutput, ReverbAddsOnlyAWideTail)
{
    SynthControls controls;
    controls.reverbMix = 1.0f;
    controls.outputGain = 1.0f;
    tessel::Synth synth;
    settle (synth, 48000.0, controls);

    const auto out = runOutput (synth, impulses (96000, { 0.9f }), 2);

    EXPECT_EQ (out.left[0], 0.0f);
    EXPECT_EQ (out.right[0], 0.0f);
    EXPECT_GT (peak (out.left, 48000), 1e-4f);
    EXPECT_GT (peak (out.right, 48000), 1e-4f);
    EXPECT_NE (out.left, out.right);
}

// After a played session and a reset, the synthesiser sounds exactly like one that never
// played but carries the same settings: no filter state, echo or reverb tail survives. The
// session fills both delay lines, so stale samples anywhere in them would be heard.
TEST (SynthOutput, ResetSoundsLikeAFreshStart)
{
    SynthControls controls;
    controls.delayMix = 0.5f;
    controls.reverbMix = 0.5f;
    const double rate = 48000.0;

    auto play = [rate] (tessel::Synth& synth, double seconds)
    {
        const auto voice = renderVoice (synth, 69, 1.0f, (int) (seconds * rate));
        return runOutput (synth, voice, 2);
    };

    tessel::Synth played;
    settle (played, rate, controls);
    play (played, 2.2);
    played.reset();

    tessel::Synth fresh;
    settle (fresh, rate, controls);
    for (auto* value : { &fresh.waveMix[0], &fresh.waveMix[1], &fresh.waveMix[2], &fresh.waveMix[3],
                         &fresh.waveMix[4], &fresh.filterMix[0], &fresh.filterMix[1], &fresh.filterMix[2],
                         &fresh.cutoff, &fresh.resonance, &fresh.voiceGain })
        value->setCurrentAndTargetValue (value->getTargetValue());

    const auto again = play (played, 1.0);
    const auto first = play (fresh, 1.0);
    EXPECT_EQ (again.left, first.left);
    EXPECT_EQ (again.right, first.right);
    EXPECT_GT (peak (first.left), 0.05f);
}

TEST (SynthOutput, BufferWithoutChannelsIsLeftAlone)
{
    tessel::Synth synth;
    settle (synth, 48000.0, echoesOnly());
    juce::AudioBuffer<float> none (0, 256);
    synth.finish (none);
    EXPECT_EQ (synth.writeIndex, 0u);
}
