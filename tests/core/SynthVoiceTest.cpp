#include "support/SynthRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Rising zero crossings per second of a signal of whole seconds.
double pitchOf (const std::vector<float>& x, double rate)
{
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] <= 0.0f && x[i] > 0.0f)
            ++crossings;
    return crossings * rate / (double) x.size();
}

void prepareSine (tessel::Synth& synth, double rate)
{
    synth.prepare (rate, 512);
    SynthControls controls;
    controls.cutoffHz = 20000.0f;
    controls.applyTo (synth);
}

struct NoteCase
{
    int note;
    double hz;
};

using SynthPitch = testing::TestWithParam<NoteCase>;
} // namespace

TEST_P (SynthPitch, NoteSetsTheFrequencyHeard)
{
    const auto c = GetParam();
    tessel::Synth synth;
    prepareSine (synth, 48000.0);
    renderVoice (synth, c.note, 1.0f, 4800);
    EXPECT_EQ (synth.frequency, c.hz);
    EXPECT_NEAR (pitchOf (renderVoice (synth, c.note, 1.0f, 96000), 48000.0), c.hz, 0.5);
}

INSTANTIATE_TEST_SUITE_P (Notes, SynthPitch,
                          testing::Values (NoteCase { 69, 440.0 }, NoteCase { 60, 261.6255653005986 },
                                           NoteCase { 81, 880.0 }, NoteCase { 45, 110.0 },
                                           NoteCase { 0, 8.175798915643707 }));

TEST (SynthPitch, NegativeNoteKeepsThePitch)
{
    tessel::Synth fresh;
    EXPECT_EQ (fresh.frequency, 261.6255653005986);

    tessel::Synth synth;
    prepareSine (synth, 48000.0);
    renderVoice (synth, 69, 1.0f, 4800);
    EXPECT_EQ (synth.frequency, 440.0);
    EXPECT_NEAR (pitchOf (renderVoice (synth, -1, 1.0f, 96000), 48000.0), 440.0, 0.5);
    EXPECT_EQ (synth.frequency, 440.0);
}

TEST (SynthPitch, PhaseStepIsCappedAtFortyFivePercentOfTheSampleRate)
{
    tessel::Synth synth;
    synth.prepare (8000.0, 64);
    synth.sample (127, 0.0f);
    EXPECT_EQ (synth.phase, 0.45);
    synth.sample (127, 0.0f);
    EXPECT_EQ (synth.phase, 0.9);
}

TEST (SynthWaveforms, SawAndSquareAtTheWrapAndAwayFromIt)
{
    const double dt = 440.0 / 48000.0;
    EXPECT_EQ (tessel::Synth::saw (0.0, dt), 0.0f);
    EXPECT_EQ (tessel::Synth::square (0.0, dt), 0.0f);
    EXPECT_EQ (tessel::Synth::saw (0.25, dt), -0.5f);
    EXPECT_EQ (tessel::Synth::square (0.25, dt), 1.0f);
    EXPECT_EQ (tessel::Synth::square (0.75, dt), -1.0f);
    EXPECT_EQ (tessel::Synth::square (0.5, dt), 0.0f);
}

// At a quarter cycle every odd harmonic adds +1/k², so the peak tells how many were summed.
TEST (SynthWaveforms, TriangleStopsAtTheThirtyFirstHarmonicOrBelowTheLimit)
{
    struct Case
    {
        double hz;
        float expected;
    };
    const Case cases[] = {
        { 100.0, 0.987338885f },  // 16 harmonics, 1 to 31
        { 700.0, 0.98649542f },   // 31 × 700 reaches 0.45 × 48000: 15 harmonics
        { 10000.0, 0.8105694f },  // only the fundamental
        { 21600.0, 0.0f },        // the fundamental itself at the limit
        { 30000.0, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (tessel::Synth::triangle (0.25, c.hz, 48000.0), c.expected, 1e-6) << c.hz;
    EXPECT_EQ (tessel::Synth::triangle (0.25, 21600.0, 48000.0), 0.0f);
}

TEST (SynthWaveforms, NoiseStepsTheSharedGeneratorOnEveryCall)
{
    uint32_t state = 153595825u;
    EXPECT_FLOAT_EQ (tessel::Synth::noise (state), -0.1958071f);
    EXPECT_EQ (state, 1726991097u);

    tessel::Synth synth;
    synth.prepare (48000.0, 512);
    synth.sample (60, 1.0f);
    EXPECT_EQ (synth.noiseState, 1726991097u);
}

TEST (SynthVoice, NoiseWaveformSpreadsAcrossTheBand)
{
    tessel::Synth synth;
    synth.prepare (48000.0, 512);
    SynthControls controls;
    controls.waveform = 4;
    controls.cutoffHz = 20000.0f;
    controls.voiceGain = 1.0f;
    controls.applyTo (synth);
    const auto out = renderVoice (synth, 60, 1.0f, 96000);
    // A waveform at the note's pitch would cross zero about 262 times a second.
    EXPECT_GT (pitchOf (std::vector<float> (out.begin() + 48000, out.end()), 48000.0), 5000.0);
}

TEST (SynthVoice, ResetSilencesButKeepsPitchAndRamps)
{
    tessel::Synth synth;
    prepareSine (synth, 48000.0);
    renderVoice (synth, 69, 1.0f, 24000);
    SynthControls controls;
    controls.waveform = 1;
    controls.applyTo (synth);
    renderVoice (synth, 69, 1.0f, 100);

    synth.reset();
    EXPECT_EQ (synth.phase, 0.0);
    EXPECT_EQ (synth.level, 0.0f);
    EXPECT_EQ (synth.frequency, 440.0);
    EXPECT_EQ (remainingSteps (synth.waveMix[1]), 860);
    EXPECT_EQ (synth.waveMix[1].getTargetValue(), 1.0f);

    for (auto x : renderVoice (synth, 69, 0.0f, 4800))
        ASSERT_EQ (x, 0.0f);
}

namespace
{
using SynthLoudness = testing::TestWithParam<double>;
} // namespace

TEST_P (SynthLoudness, FollowsAJumpWithAThreeHundredFiftyMillisecondTimeConstant)
{
    const double rate = GetParam();
    tessel::Synth synth;
    prepareSine (synth, rate);
    const auto out = renderVoice (synth, 69, 1.0f, (int) (0.35 * rate));
    EXPECT_NEAR (synth.level, 0.632f, 1e-3f);
    EXPECT_LE (peak (out), synth.level * 0.65f);
}

INSTANTIATE_TEST_SUITE_P (Rates, SynthLoudness, testing::Values (44100.0, 48000.0));

namespace
{
struct FilterCase
{
    int mode;
    float resonance;
    float gainAtCutoff;
};

using SynthFilterGain = testing::TestWithParam<FilterCase>;
} // namespace

// Each filter, heard at its cutoff, after the saturator: the lowpass and highpass 3 dB down,
// the bandpass (divided by its resonance) at unity whatever the resonance.
TEST_P (SynthFilterGain, AtTheCutoff)
{
    const auto c = GetParam();
    const int note = 83;
    tessel::Synth synth;
    synth.prepare (48000.0, 512);
    SynthControls controls;
    controls.filterMode = c.mode;
    controls.cutoffHz = (float) juce::MidiMessage::getMidiNoteInHertz (note);
    controls.resonance = c.resonance;
    controls.voiceGain = 1.0f;
    controls.applyTo (synth);

    const auto out = renderVoice (synth, note, 1.0f, 5 * 48000);
    const auto settled = peak (out, out.size() - 4800);
    EXPECT_NEAR (settled, std::tanh (0.3f * c.gainAtCutoff), 0.003f);
}

INSTANTIATE_TEST_SUITE_P (Modes, SynthFilterGain,
                          testing::Values (FilterCase { 0, 0.7071f, 0.7071f }, FilterCase { 1, 0.7071f, 0.7071f },
                                           FilterCase { 2, 0.7071f, 1.0f }, FilterCase { 2, 3.0f, 1.0f }));

// A resonance that moves while the cutoff stays where the voice was prepared reaches the
// filter all the same: the lowpass heard just below its resting cutoff of 4 kHz, where its
// gain is close to the resonance.
TEST (SynthFilterGain, ResonanceMovingAlone)
{
    const int note = 107;
    const double rate = 48000.0;
    for (const float resonance : { 0.7071f, 1.5f, 3.0f })
    {
        tessel::Synth synth;
        synth.prepare (rate, 512);
        SynthControls controls;
        controls.filterMode = 0;
        controls.cutoffHz = 4000.0f;
        controls.resonance = resonance;
        controls.voiceGain = 1.0f;
        controls.applyTo (synth);

        // The filter's response at the note, from its prewarped frequencies.
        const double pi = juce::MathConstants<double>::pi;
        const double x = std::tan (pi * juce::MidiMessage::getMidiNoteInHertz (note) / rate) / std::tan (pi * 4000.0 / rate);
        const double gain = 1.0 / std::sqrt ((1.0 - x * x) * (1.0 - x * x) + (x / resonance) * (x / resonance));
        const auto out = renderVoice (synth, note, 1.0f, 5 * 48000);
        EXPECT_NEAR (peak (out, out.size() - 4800), std::tanh (0.3 * gain), 0.01) << "resonance " << resonance;
    }
}
