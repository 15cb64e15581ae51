#include "support/SynthRig.h"

#include <gtest/gtest.h>

namespace
{
using Smoothed = juce::SmoothedValue<float>;

std::vector<Smoothed*> twentyMillisecondRamps (tessel::Synth& s)
{
    return { &s.waveMix[0], &s.waveMix[1], &s.waveMix[2], &s.waveMix[3], &s.waveMix[4],
             &s.filterMix[0], &s.filterMix[1], &s.filterMix[2], &s.cutoff, &s.resonance,
             &s.voiceGain, &s.outputGain, &s.reverbMix, &s.feedback, &s.delayMix };
}

struct RateCase
{
    double rate;
    size_t lineLength;
    int ramp;
    int delayRamp;
    float initialDelay;
};

using SynthPrepare = testing::TestWithParam<RateCase>;
} // namespace

TEST_P (SynthPrepare, SizesDelayLinesAndRampsForTheSampleRate)
{
    const auto c = GetParam();
    tessel::Synth synth;
    synth.prepare (c.rate, 512);

    EXPECT_EQ (synth.sampleRate, c.rate);
    EXPECT_EQ (synth.delayLeft.size(), c.lineLength);
    EXPECT_EQ (synth.delayRight.size(), c.lineLength);
    EXPECT_EQ (synth.delayTime.getCurrentValue(), c.initialDelay);
    EXPECT_EQ (rampSteps (synth.delayTime, 1000.0f), c.delayRamp);
    for (auto* value : twentyMillisecondRamps (synth))
        EXPECT_EQ (rampSteps (*value, 0.5f), c.ramp);
}

INSTANTIATE_TEST_SUITE_P (Rates, SynthPrepare,
                          testing::Values (RateCase { 44100.0, 92612, 882, 2205, 16537.5f },
                                           RateCase { 48000.0, 100802, 960, 2400, 18000.0f }));

TEST (SynthPrepare, StartsOnASawThroughTheLowpassWithNothingRamping)
{
    tessel::Synth synth;
    synth.phase = 0.3;
    synth.level = 0.8f;
    synth.writeIndex = 7;
    synth.prepare (48000.0, 256);

    const float waves[] = { 0, 0, 1, 0, 0 };
    for (size_t k = 0; k < 5; ++k)
        EXPECT_EQ (synth.waveMix[k].getCurrentValue(), waves[k]) << "wave " << k;
    const float filterWeights[] = { 1, 0, 0 };
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ (synth.filterMix[k].getCurrentValue(), filterWeights[k]) << "filter " << k;

    using Type = juce::dsp::StateVariableTPTFilterType;
    EXPECT_EQ (synth.filters[0].getType(), Type::lowpass);
    EXPECT_EQ (synth.filters[1].getType(), Type::highpass);
    EXPECT_EQ (synth.filters[2].getType(), Type::bandpass);

    EXPECT_EQ (synth.cutoff.getCurrentValue(), 4000.0f);
    EXPECT_EQ (synth.resonance.getCurrentValue(), 0.7071f);
    EXPECT_EQ (synth.voiceGain.getCurrentValue(), 0.7f);
    EXPECT_EQ (synth.outputGain.getCurrentValue(), 0.6f);
    EXPECT_EQ (synth.reverbMix.getCurrentValue(), 0.2f);
    EXPECT_EQ (synth.feedback.getCurrentValue(), 0.35f);
    EXPECT_EQ (synth.delayMix.getCurrentValue(), 0.0f);
    for (auto* value : twentyMillisecondRamps (synth))
        EXPECT_FALSE (value->isSmoothing());
    EXPECT_FALSE (synth.delayTime.isSmoothing());

    EXPECT_EQ (synth.phase, 0.0);
    EXPECT_EQ (synth.level, 0.0f);
    EXPECT_EQ (synth.writeIndex, 0u);
}

// The filters keep no block size of their own, so what shows is that a degenerate block
// size still yields a working voice, the same as one prepared for a single sample.
TEST (SynthPrepare, ZeroOrNegativeBlockSizeWorksAsOne)
{
    auto render = [] (int blockSize)
    {
        tessel::Synth synth;
        synth.prepare (48000.0, blockSize);
        return renderVoice (synth, 69, 1.0f, 4800);
    };
    const auto single = render (1);
    ASSERT_GT (peak (single, 0), 0.01f);
    EXPECT_EQ (render (0), single);
    EXPECT_EQ (render (-64), single);
}

TEST (SynthControls, RepeatedCallsLeaveRampsRunningAndRestartOnlyWhatChanged)
{
    tessel::Synth synth;
    synth.prepare (44100.0, 100);
    SynthControls controls;
    controls.applyTo (synth);

    juce::AudioBuffer<float> block (2, 100);
    for (int i = 0; i < 100; ++i)
        block.setSample (0, i, synth.sample (60, 0.0f));
    synth.finish (block);

    controls.cutoffHz = 900.0f;
    controls.applyTo (synth);

    EXPECT_EQ (remainingSteps (synth.waveMix[0]), 782);
    EXPECT_EQ (remainingSteps (synth.waveMix[2]), 782);
    EXPECT_EQ (remainingSteps (synth.voiceGain), 782);
    EXPECT_EQ (remainingSteps (synth.outputGain), 782);
    EXPECT_EQ (remainingSteps (synth.reverbMix), 782);
    EXPECT_EQ (remainingSteps (synth.delayTime), 2105);
    EXPECT_EQ (remainingSteps (synth.cutoff), 882);
    EXPECT_EQ (synth.cutoff.getTargetValue(), 900.0f);
    EXPECT_FALSE (synth.resonance.isSmoothing());
    EXPECT_FALSE (synth.feedback.isSmoothing());
}

namespace
{
struct ClampCase
{
    const char* name;
    double rate;
    void (*edit) (SynthControls&);
    Smoothed tessel::Synth::*value;
    float expected;
};

using SynthClamp = testing::TestWithParam<ClampCase>;
} // namespace

TEST_P (SynthClamp, LimitsTheTarget)
{
    const auto c = GetParam();
    tessel::Synth synth;
    synth.prepare (c.rate, 512);
    SynthControls controls;
    c.edit (controls);
    controls.applyTo (synth);
    EXPECT_EQ ((synth.*c.value).getTargetValue(), c.expected);
}

INSTANTIATE_TEST_SUITE_P (
    Settings, SynthClamp,
    testing::Values (
        ClampCase { "cutoffBelow", 44100.0, [] (SynthControls& c) { c.cutoffHz = 10.0f; }, &tessel::Synth::cutoff, 20.0f },
        ClampCase { "cutoffAbove", 48000.0, [] (SynthControls& c) { c.cutoffHz = 30000.0f; }, &tessel::Synth::cutoff, 21600.0f },
        // Delays are float products of milliseconds, sample rate and 0.001, hence the fractions.
        ClampCase { "delayShort", 44100.0, [] (SynthControls& c) { c.delayMs = 5.0f; }, &tessel::Synth::delayTime, 882.00006f },
        ClampCase { "delayLong", 44100.0, [] (SynthControls& c) { c.delayMs = 5000.0f; }, &tessel::Synth::delayTime, 88200.008f },
        ClampCase { "delayExact", 48000.0, [] (SynthControls& c) { c.delayMs = 750.0f; }, &tessel::Synth::delayTime, 36000.0f },
        ClampCase { "feedbackBelow", 44100.0, [] (SynthControls& c) { c.feedback = -0.2f; }, &tessel::Synth::feedback, 0.0f },
        ClampCase { "feedbackAbove", 44100.0, [] (SynthControls& c) { c.feedback = 1.5f; }, &tessel::Synth::feedback, 0.9f },
        ClampCase { "delayMixAbove", 44100.0, [] (SynthControls& c) { c.delayMix = 1.3f; }, &tessel::Synth::delayMix, 1.0f },
        ClampCase { "resonanceFree", 44100.0, [] (SynthControls& c) { c.resonance = 12.0f; }, &tessel::Synth::resonance, 12.0f },
        ClampCase { "reverbMixFree", 44100.0, [] (SynthControls& c) { c.reverbMix = 1.7f; }, &tessel::Synth::reverbMix, 1.7f }),
    [] (const testing::TestParamInfo<ClampCase>& p) { return std::string (p.param.name); });

namespace
{
struct FadeCase
{
    int waveform;
    int filterMode;
};

using SynthFadeOut = testing::TestWithParam<FadeCase>;
} // namespace

TEST_P (SynthFadeOut, UnknownCodeFadesTheVoiceToSilence)
{
    tessel::Synth synth;
    synth.prepare (48000.0, 512);
    SynthControls controls;
    controls.applyTo (synth);
    ASSERT_GT (peak (renderVoice (synth, 69, 1.0f, 48000), 40000), 0.1f);

    controls.waveform = GetParam().waveform;
    controls.filterMode = GetParam().filterMode;
    controls.applyTo (synth);
    renderVoice (synth, 69, 1.0f, 960);
    for (auto& weight : synth.waveMix)
        EXPECT_FALSE (weight.isSmoothing());
    for (auto& weight : synth.filterMix)
        EXPECT_FALSE (weight.isSmoothing());

    EXPECT_LT (peak (renderVoice (synth, 69, 1.0f, 9600), 4800), 1e-6f);
}

INSTANTIATE_TEST_SUITE_P (Codes, SynthFadeOut, testing::Values (FadeCase { 7, 0 }, FadeCase { 0, 3 }, FadeCase { -1, 0 }));
