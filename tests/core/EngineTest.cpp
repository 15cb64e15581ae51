#include "support/EngineDriver.h"
#include "support/SessionFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using testing_support::EngineDriver;

namespace
{
constexpr double gain = testing_support::outputGain;
constexpr double fadeIn = testing_support::fadeInSeconds;
constexpr double endFade = testing_support::endFadeSeconds;
constexpr double stopFade = testing_support::stopFadeSeconds;

// Replaces the sound with a constant, so every output sample is g * tanh(level) and the
// envelope's gain can be read back exactly.
struct ConstantSignal
{
    float level = 0.5f;

    static void fill (juce::AudioBuffer<float>& block, void* context)
    {
        const float v = static_cast<ConstantSignal*> (context)->level;
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), v, block.getNumSamples());
    }
};

class SessionEngine : public ::testing::Test
{
protected:
    void useConstantSignal() { engine.replaceSoundForTesting (&ConstantSignal::fill, &signal); }

    // The constant signal through a device of this rate and block size, a session started.
    EngineDriver& startSession (double rate, int blockSize)
    {
        useConstantSignal();
        device.emplace (engine, rate, blockSize);
        engine.command = 1;
        return *device;
    }

    // The next block is silent and leaves the status as it is.
    void expectSilentBlockWithStatus (EngineDriver& driver, int status)
    {
        const auto& out = driver.block();
        EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
        EXPECT_EQ (engine.status.load(), status);
    }

    // Gain the envelope applied to sample i of a captured channel.
    double gainOf (float sample) const { return sample / std::tanh (signal.level); }

    SerovinEngine engine;
    ConstantSignal signal;
    std::optional<EngineDriver> device;
};

TEST_F (SessionEngine, CommandsWithoutARunningSessionAreConsumedAndChangeNothing)
{
    EngineDriver driver (engine, 48000.0, 512);
    for (int cmd : { 2, 7, -1 })
    {
        engine.command = cmd;
        const auto& out = driver.block();
        EXPECT_EQ (engine.command.load(), 0) << "command " << cmd;
        EXPECT_EQ (engine.status.load(), 0) << "command " << cmd;
        EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f) << "command " << cmd;
    }
}

TEST_F (SessionEngine, IdleEngineWritesSilenceOverGarbageAndPublishesNothing)
{
    EngineDriver driver (engine, 48000.0, 256, 3);
    engine.elapsedSeconds = 42.0;
    const auto& out = driver.block();
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ (out.getMagnitude (ch, 0, 256), 0.0f);
    EXPECT_EQ (engine.elapsedSeconds.load(), 42.0);
}

TEST_F (SessionEngine, FadeInStartsAtExactlyZeroAndRisesLinearlyOverFiveSeconds)
{
    const double rate = 8000.0;
    auto& driver = startSession (rate, 500);
    const auto left = driver.capture (6.0, 0);
    ASSERT_EQ (engine.status.load(), 1);

    EXPECT_EQ (left[0], 0.0f);
    for (size_t i : { size_t (1), size_t (4000), size_t (20000), size_t (39999) })
        EXPECT_NEAR (gainOf (left[i]), (double) i / rate / fadeIn * 0.5 * gain, 1e-6) << "sample " << i;
    for (size_t i : { size_t (40000), size_t (47999) })
        EXPECT_NEAR (gainOf (left[i]), 0.5 * gain, 1e-6) << "sample " << i;
}

TEST_F (SessionEngine, TenMinuteSessionFadesFrom588SecondsAndCompletesAt600)
{
    const double rate = 4000.0;
    auto& driver = startSession (rate, 400);

    driver.run (587.9);
    EXPECT_EQ (engine.status.load(), 1);

    // Sample by sample across the start of the end fade.
    long long fadeStart = -1;
    while (driver.samplesRendered() < (long long) (589 * rate))
    {
        driver.block (1);
        if (fadeStart < 0 && engine.status.load() == 2)
            fadeStart = driver.samplesRendered() - 1;
    }
    EXPECT_NEAR ((double) fadeStart / rate, 600.0 - endFade, 1.5 / rate);

    // Halfway through the end fade the gain is half of full.
    driver.run (600.0 - endFade / 2.0 - driver.samplesRendered() / rate);
    const auto& mid = driver.block (1);
    EXPECT_NEAR (gainOf (mid.getSample (0, 0)), 0.5 * 0.5 * gain, 1e-3);

    long long completeAt = -1;
    while (completeAt < 0 && driver.samplesRendered() < (long long) (601 * rate))
    {
        driver.block (1);
        if (engine.status.load() == 3)
            completeAt = driver.samplesRendered();
    }
    EXPECT_NEAR ((double) completeAt / rate, 600.0, 1.5 / rate);
    EXPECT_GE (engine.elapsedSeconds.load(), 600.0);

    expectSilentBlockWithStatus (driver, 3);
}

TEST_F (SessionEngine, LengthReachedMidBlockLeavesTheRestSilent)
{
    engine.minutes = 1;
    const double rate = 1000.0;
    auto& driver = startSession (rate, 700);
    driver.run (59.0); // 59.5 s rendered, next block crosses 60 s
    ASSERT_EQ (engine.status.load(), 2);
    const auto& out = driver.block();
    const int endIndex = (int) (60.0 * rate - 59500.0);
    EXPECT_EQ (engine.status.load(), 3);
    // The clock sums 1/rate per sample, so the end may fall one sample either side.
    EXPECT_GT (std::abs (out.getSample (0, endIndex - 2)), 0.0f);
    EXPECT_LT (out.getMagnitude (0, endIndex - 1, 2), 2e-5f);
    EXPECT_EQ (out.getMagnitude (0, endIndex + 1, out.getNumSamples() - endIndex - 1), 0.0f);
    EXPECT_GE (engine.elapsedSeconds.load(), 60.0);
    EXPECT_LT (engine.elapsedSeconds.load(), 60.0 + 2.0 / rate);
}

TEST_F (SessionEngine, StopFadesOverThreeSecondsAndEndsIdle)
{
    const double rate = 2000.0;
    auto& driver = startSession (rate, 100);
    driver.run (10.0);
    engine.command = 2;
    const auto fade = driver.capture (2.0, 0);
    EXPECT_EQ (engine.status.load(), 2);
    EXPECT_NEAR (gainOf (fade[0]), 0.5 * gain, 1e-6);
    EXPECT_NEAR (gainOf (fade[2000]), 0.5 * gain * (stopFade - 1.0) / stopFade, 1e-3);
    driver.run (stopFade - 2.0 + 0.01);
    EXPECT_EQ (engine.status.load(), 0);
    EXPECT_NEAR (engine.elapsedSeconds.load(), 10.0 + stopFade, 2.0 / rate);
    expectSilentBlockWithStatus (driver, 0);
}

TEST_F (SessionEngine, SecondStopDuringTheFadeDoesNotRestartIt)
{
    auto& driver = startSession (2000.0, 100);
    driver.run (10.0);
    engine.command = 2;
    driver.run (1.5);
    engine.command = 2;
    driver.run (stopFade - 1.5 - 0.05);
    EXPECT_EQ (engine.status.load(), 2);
    driver.run (0.1);
    EXPECT_EQ (engine.status.load(), 0);
    EXPECT_NEAR (engine.elapsedSeconds.load(), 10.0 + stopFade, 0.001);
}

struct LateStopCase
{
    double stopAt;        // seconds into a one-minute session
    int finalStatus;
    double endsAt;
};

class LateStop : public SessionEngine, public ::testing::WithParamInterface<LateStopCase> {};

TEST_P (LateStop, EndsWithWhicheverFadeRunsOutFirst)
{
    const auto c = GetParam();
    engine.minutes = 1;
    const double rate = 1000.0;
    auto& driver = startSession (rate, 10);
    driver.run (c.stopAt);
    const float endFadeGain = (float) ((60.0 - c.stopAt) / endFade);
    engine.command = 2;
    const auto& first = driver.block (1);
    EXPECT_NEAR (gainOf (first.getSample (0, 0)), std::min (endFadeGain, 1.0f) * 0.5 * gain, 1e-3);

    while (engine.status.load() == 2 && driver.samplesRendered() < (long long) (62 * rate))
        driver.block (1);
    EXPECT_EQ (engine.status.load(), c.finalStatus);
    EXPECT_NEAR (engine.elapsedSeconds.load(), c.endsAt, 2.0 / rate);
}

INSTANTIATE_TEST_SUITE_P (LastTwelveSeconds, LateStop,
                          ::testing::Values (LateStopCase { 50.0, 0, 50.0 + stopFade },
                                             LateStopCase { 58.0, 3, 60.0 }));

TEST_F (SessionEngine, StartWhilePlayingRestartsWithANewFadeIn)
{
    auto& driver = startSession (2000.0, 100);
    driver.run (20.0);
    engine.command = 2;
    driver.run (1.0);
    ASSERT_EQ (engine.status.load(), 2);
    engine.command = 1;
    const auto& out = driver.block();
    EXPECT_EQ (engine.status.load(), 1);
    EXPECT_EQ (out.getSample (0, 0), 0.0f);
    EXPECT_NEAR (engine.elapsedSeconds.load(), 100.0 / 2000.0, 1e-9);
    driver.run (5.0);
    EXPECT_EQ (engine.status.load(), 1) << "the old stop fade must not survive a restart";
}

TEST_F (SessionEngine, NoTimeLimitNeverFadesOrEnds)
{
    engine.minutes = 0;
    auto& driver = startSession (500.0, 500);
    driver.run (3600.0);
    EXPECT_EQ (engine.status.load(), 1);
    EXPECT_NEAR (engine.elapsedSeconds.load(), 3600.0, 1e-6);
    const auto& out = driver.block();
    EXPECT_NEAR (gainOf (out.getSample (1, 499)), 0.5 * gain, 1e-6);
}

TEST_F (SessionEngine, VolumeChangeRampsLinearlyOverFiftyMilliseconds)
{
    auto& driver = startSession (48000.0, 4800);
    driver.run (6.0);
    engine.volume = 1.0f;
    const auto ramp = driver.capture (0.1, 0);
    // floor(48000 * 0.05) = 2400 steps from 0.5 to 1.0.
    EXPECT_NEAR (gainOf (ramp[0]), (0.5 + 0.5 / 2400.0) * gain, 1e-6);
    EXPECT_NEAR (gainOf (ramp[1199]), 0.75 * gain, 1e-5);
    EXPECT_NEAR (gainOf (ramp[2399]), 1.0 * gain, 1e-6);
    EXPECT_NEAR (gainOf (ramp[4000]), 1.0 * gain, 1e-6);
}

TEST_F (SessionEngine, AmountsOutsideTheUnitRangeAreClamped)
{
    useConstantSignal();
    EngineDriver driver (engine, 1000.0, 100);
    engine.volume = 7.0f;
    engine.prepareToPlay (100, 1000.0);
    engine.command = 1;
    driver.run (6.0);
    const auto& loud = driver.block();
    EXPECT_NEAR (gainOf (loud.getSample (0, 50)), gain, 1e-6);
    engine.volume = -3.0f;
    driver.run (1.0);
    const auto& quiet = driver.block();
    EXPECT_EQ (quiet.getSample (0, 50), 0.0f);
}

TEST_F (SessionEngine, EmptyBlockWhileRunningRepublishesElapsedTime)
{
    auto& driver = startSession (1000.0, 100);
    driver.run (1.0);
    engine.elapsedSeconds = -5.0;
    driver.block (0);
    EXPECT_NEAR (engine.elapsedSeconds.load(), 1.0, 1e-9);
    EXPECT_EQ (engine.status.load(), 1);
}

TEST_F (SessionEngine, PrepareToPlayEndsASessionSilently)
{
    auto& driver = startSession (1000.0, 100);
    driver.run (8.0);
    ASSERT_EQ (engine.status.load(), 1);
    engine.prepareToPlay (100, 1000.0);
    EXPECT_EQ (engine.status.load(), 0);
    EXPECT_EQ (engine.elapsedSeconds.load(), 0.0);
    expectSilentBlockWithStatus (driver, 0);
}

TEST_F (SessionEngine, SoftClipActsBeforeTheGain)
{
    signal.level = 4.0f;
    engine.volume = 1.0f;
    auto& driver = startSession (1000.0, 100);
    driver.run (6.0);
    const auto& out = driver.block();
    EXPECT_NEAR (out.getSample (0, 0), gain * std::tanh (4.0f), 1e-6);
    EXPECT_LT (out.getMagnitude (0, out.getNumSamples()), gain);
}
} // namespace
