#include "support/EngineDriver.h"
#include "support/SessionFigures.h"

#include "engine/SessionSound.h"
#include "sim/Runtime.h"
#include "support/SessionSettings.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

using testing_support::EngineDriver;

namespace
{
struct Impact
{
    long long sample;
    int note;
    double decay;

    bool operator== (const Impact& o) const { return sample == o.sample && note == o.note && decay == o.decay; }
};

// Collects the impacts the engine reports, with their sample index within the run.
struct ImpactRecorder
{
    std::vector<Impact> impacts;
    const EngineDriver* driver = nullptr;

    static void record (int sampleInBlock, int note, double decay, void* context)
    {
        auto& self = *static_cast<ImpactRecorder*> (context);
        self.impacts.push_back ({ self.driver->samplesRendered() + sampleInBlock, note, decay });
    }
};

// The impacts a freshly reset simulation reports with a sound's transposition, stepped
// directly, sample by sample, as the pipeline should step it.
std::vector<Impact> standaloneImpacts (int transpose, double rate, long long samples, long long offset = 0)
{
    const auto settings = testing_support::sessionSettings (transpose);
    tessel::Runtime runtime;
    runtime.configure (settings);
    std::vector<Impact> impacts;
    const double dt = 1.0 / rate;
    for (long long i = 0; i < samples; ++i)
        if (runtime.step (dt, settings, false, false))
            impacts.push_back ({ offset + i, runtime.impactNote, runtime.impactDecay });
    return impacts;
}

class SoundPipeline : public ::testing::Test
{
protected:
    void record (EngineDriver& driver)
    {
        recorder.driver = &driver;
        engine.observeImpacts (&ImpactRecorder::record, &recorder);
    }

    SerovinEngine engine;
    ImpactRecorder recorder;
};

class EachSound : public SoundPipeline, public ::testing::WithParamInterface<int> {};

TEST_P (EachSound, PlaysTheSimulationsImpactsFromTheFirstSample)
{
    const double rate = 48000.0;
    engine.sound = GetParam();
    engine.minutes = 0;
    EngineDriver driver (engine, rate, 512);
    record (driver);
    engine.command = 1;
    driver.run (40.0);

    const auto expected = standaloneImpacts (SESSION_SOUNDS[GetParam()].transpose, rate, driver.samplesRendered());
    ASSERT_GE (expected.size(), 10u);
    EXPECT_EQ (recorder.impacts, expected);
}

INSTANTIATE_TEST_SUITE_P (Sounds, EachSound, ::testing::Values (0, 1, 2));

TEST_F (SoundPipeline, SoundChangeRestartsTheSimulationButLetsTheSynthGlide)
{
    const double rate = 48000.0;
    engine.minutes = 0;
    EngineDriver driver (engine, rate, 480);
    record (driver);
    engine.command = 1;
    driver.run (12.0);

    const long long change = driver.samplesRendered();
    recorder.impacts.clear();
    engine.sound = 2;
    const auto& first = driver.block();
    // A reset synthesiser would start from silence: phase, loudness, echoes and reverb all 0.
    EXPECT_GT (std::abs (first.getSample (0, 0)), 1e-4f);
    EXPECT_GT (std::abs (first.getSample (1, 0)), 1e-4f);
    driver.run (30.0);

    const auto expected = standaloneImpacts (SESSION_SOUNDS[2].transpose, rate, driver.samplesRendered() - change, change);
    ASSERT_GE (expected.size(), 5u);
    EXPECT_EQ (recorder.impacts, expected);
}

double rmsOf (const std::vector<float>& x, double rate, double from, double to)
{
    const auto a = (size_t) (from * rate), b = std::min (x.size(), (size_t) (to * rate));
    double sum = 0.0;
    for (size_t i = a; i < b; ++i)
        sum += (double) x[i] * x[i];
    return b > a ? std::sqrt (sum / (double) (b - a)) : 0.0;
}

double dominantFrequency (const std::vector<float>& x, size_t start, double rate)
{
    constexpr int order = 15;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::hann);
    std::vector<float> data (2 * size, 0.0f);
    std::copy (x.begin() + (long) start, x.begin() + (long) start + size, data.begin());
    window.multiplyWithWindowingTable (data.data(), size);
    fft.performFrequencyOnlyForwardTransform (data.data());
    int peak = 1;
    for (int i = 2; i < size / 2; ++i)
        if (data[(size_t) i] > data[(size_t) peak])
            peak = i;
    // Parabolic interpolation between the peak bin and its neighbours.
    const double a = data[(size_t) peak - 1], b = data[(size_t) peak], c = data[(size_t) peak + 1];
    const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (peak + shift) * rate / size;
}

TEST_F (SoundPipeline, EachImpactIsHeardAtItsNoteAndFadesOverItsDecay)
{
    for (int sound : { 0, 1, 2 })
    {
        SerovinEngine dry;
        dry.sound = sound;
        dry.minutes = 0;
        dry.delay = 0.0f;
        dry.reverb = 0.0f;
        const double rate = 48000.0;
        EngineDriver driver (dry, rate, 512);
        ImpactRecorder impacts;
        impacts.driver = &driver;
        dry.observeImpacts (&ImpactRecorder::record, &impacts);
        dry.command = 1;
        const auto out = driver.capture (60.0, 0);

        int checkedPitch = 0, checkedFade = 0;
        for (size_t k = 0; k < impacts.impacts.size(); ++k)
        {
            const auto& hit = impacts.impacts[k];
            const double at = (double) hit.sample / rate;
            const double next = k + 1 < impacts.impacts.size() ? (double) impacts.impacts[k + 1].sample / rate : 1e9;
            if (at + 0.25 + 0.7 < std::min (next, 60.0))
            {
                const double heard = dominantFrequency (out, (size_t) ((at + 0.25) * rate), rate);
                const double semitones = 12.0 * std::log2 (heard / juce::MidiMessage::getMidiNoteInHertz (hit.note));
                EXPECT_LT (std::abs (semitones), 0.3) << "sound " << sound << " impact at " << at << " s, note " << hit.note;
                ++checkedPitch;
            }
            // A short impact followed by a long gap: its loudness must have died away.
            if (hit.decay < 2.0 && at + hit.decay + 1.2 < std::min (next, 60.0))
            {
                const double during = rmsOf (out, rate, at + 0.3, at + 0.5);
                const double after = rmsOf (out, rate, at + hit.decay + 1.0, at + hit.decay + 1.2);
                EXPECT_LT (after, 0.06 * during) << "sound " << sound << " impact at " << at << " s";
                ++checkedFade;
            }
        }
        EXPECT_GE (checkedPitch, 8) << "sound " << sound;
        EXPECT_GE (checkedFade, 1) << "sound " << sound;
    }
}

TEST_F (SoundPipeline, OneChannelDeviceGetsTheAverageOfTheStereoPair)
{
    SerovinEngine mono;
    EngineDriver stereoDriver (engine, 48000.0, 512, 2);
    EngineDriver monoDriver (mono, 48000.0, 512, 1);
    engine.command = 1;
    mono.command = 1;
    stereoDriver.run (10.0);
    monoDriver.run (10.0);

    const auto& pair = stereoDriver.block();
    const auto& single = monoDriver.block();
    // Past the fade-in the envelope is the steady gain (volume 0.5 times the engine's gain)
    // applied after tanh.
    const double g = 0.5 * testing_support::outputGain;
    int compared = 0;
    for (int i = 0; i < 512; ++i)
    {
        const double left = std::atanh (pair.getSample (0, i) / g), right = std::atanh (pair.getSample (1, i) / g);
        EXPECT_NEAR (single.getSample (0, i), g * std::tanh ((left + right) * 0.5), 2e-6) << "sample " << i;
        compared += std::abs (left - right) > 1e-3 ? 1 : 0;
    }
    EXPECT_GT (compared, 100) << "the pair should be a real stereo pair";
}

TEST_F (SoundPipeline, OneMinuteSessionFadesInAndOutWithinTheGain)
{
    const double rate = 48000.0;
    engine.minutes = 1;
    EngineDriver driver (engine, rate, 512);
    engine.command = 1;
    std::vector<float> left, right;
    driver.run (61.0, [&] (const juce::AudioBuffer<float>& b, long long) {
        left.insert (left.end(), b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
        right.insert (right.end(), b.getReadPointer (1), b.getReadPointer (1) + b.getNumSamples());
    });
    ASSERT_EQ (engine.status.load(), 3);

    EXPECT_EQ (left[0], 0.0f);
    EXPECT_EQ (right[0], 0.0f);
    for (size_t i = 0; i < left.size(); ++i)
    {
        const double t = (double) i / rate;
        const double fadeIn = std::min (t / testing_support::fadeInSeconds, 1.0);
        const double fadeOut = juce::jlimit (0.0, 1.0, (60.0 - t) / testing_support::endFadeSeconds);
        const double bound = 0.5 * testing_support::outputGain * fadeIn * fadeOut + 1e-6;
        ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i;
        ASSERT_LE (std::abs (left[i]), bound) << "t = " << t;
        ASSERT_LE (std::abs (right[i]), bound) << "t = " << t;
    }
    EXPECT_GT (rmsOf (left, rate, 10.0, 45.0), 0.005);
    EXPECT_LT (rmsOf (left, rate, 0.0, 0.5), rmsOf (left, rate, 10.0, 45.0) * 0.2);
    EXPECT_EQ (rmsOf (left, rate, 60.0 + 2.0 / rate, 61.0), 0.0);
}
} // namespace
