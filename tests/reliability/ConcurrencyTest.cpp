#include "recording/BlockRing.h"
#include "recording/SessionRecorder.h"
#include "sim/Xorshift32.h"
#include "support/EngineDriver.h"
#include "support/SessionFigures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

// One thread plays the engine block by block as the device does; another acts as the
// screen: it stores choices and commands into the control block at random moments and
// reads status and elapsed time as the screen's timer does. Built with ThreadSanitizer
// by scripts/tsan.sh; the plain build checks the protocol the two threads rely on.
namespace
{
struct Shared
{
    std::atomic<bool> finished { false };
    std::atomic<long long> blocks { 0 };
    std::atomic<long long> samples { 0 };
    std::atomic<int> restartRequests { 0 };
    std::atomic<int> restartsDone { 0 };
    std::atomic<long long> badSamples { 0 };
};

void playAudio (SerovinEngine& engine, Shared& shared, double rate, int blockSize)
{
    testing_support::EngineDriver driver (engine, rate, blockSize);
    int restartsSeen = 0;
    while (! shared.finished.load())
    {
        if (shared.restartRequests.load() != restartsSeen)
        {
            ++restartsSeen;
            engine.prepareToPlay (blockSize, rate);
            shared.restartsDone.store (restartsSeen);
        }

        const auto& out = driver.block();
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const float x = out.getSample (ch, i);
                if (! std::isfinite (x) || std::abs (x) >= testing_support::outputGain)
                    shared.badSamples.fetch_add (1);
            }
        shared.samples.fetch_add (out.getNumSamples());
        shared.blocks.fetch_add (1);
    }
}

class Screen
{
public:
    Screen (SerovinEngine& e, Shared& s, double sampleRate, uint32_t seed) : engine (e), shared (s), rate (sampleRate), dice (seed) {}

    // Random stores and reads with no waiting, as fast as a person could never click.
    void act()
    {
        switch (roll (8))
        {
            case 0: engine.sound.store ((int32_t) roll (3)); break;
            case 1: { const int32_t lengths[] = { 10, 20, 30, 0 }; engine.minutes.store (lengths[roll (4)]); break; }
            case 2: engine.volume.store ((float) roll (101) / 100.0f); break;
            case 3: engine.reverb.store ((float) roll (101) / 100.0f); break;
            case 4: engine.delay.store ((float) roll (101) / 100.0f); break;
            case 5: clickStart(); break;
            default: tick(); break;
        }
    }

    // Start, stop and restart with the screen waiting for the audio thread's answer:
    // what each must leave in the control block.
    void checkProtocol()
    {
        waitForCommandTaken();
        engine.minutes.store (0);
        engine.command.store (1);
        waitBlocks (2);
        EXPECT_EQ (engine.status.load(), 1) << "a start was not taken";

        engine.command.store (2);
        waitBlocks (2);
        const int afterStop = engine.status.load();
        EXPECT_TRUE (afterStop == 2 || afterStop == 0) << "status " << afterStop << " after a stop";

        const int requested = shared.restartRequests.fetch_add (1) + 1;
        while (shared.restartsDone.load() != requested)
            std::this_thread::yield();
        EXPECT_EQ (engine.status.load(), 0) << "a restart must end the session";
        EXPECT_EQ (engine.elapsedSeconds.load(), 0.0) << "a restart must clear the elapsed time";
        ++protocolChecks;
    }

    long long ticks = 0;
    long long protocolChecks = 0;

private:
    int roll (int n) { return (int) ((dice = tessel::xorshift32 (dice)) % (uint32_t) n); }

    void clickStart()
    {
        const int s = engine.status.load();
        if (s == 1)
            engine.command.store (2);
        else if (s != 2)
            engine.command.store (1);
    }

    void tick()
    {
        const int s = engine.status.load();
        const int m = engine.minutes.load();
        const double elapsed = engine.elapsedSeconds.load();
        const long long played = shared.samples.load();
        EXPECT_TRUE (s >= 0 && s <= 3) << "status " << s;
        EXPECT_TRUE (std::isfinite (elapsed) && elapsed >= 0.0) << "elapsed " << elapsed;
        // Published before the block is counted, so never ahead of what was played.
        EXPECT_LE (elapsed, (double) (played + 4096) / rate) << "elapsed " << elapsed;
        if (s == 1 && m >= 1)
        {
            const int remaining = std::max (0, (int) std::ceil ((double) (unsigned) (m * 60) - elapsed));
            EXPECT_LE (remaining, m * 60);
        }
        ++ticks;
    }

    void waitBlocks (long long count)
    {
        const long long target = shared.blocks.load() + count;
        while (shared.blocks.load() < target)
            std::this_thread::yield();
    }

    void waitForCommandTaken()
    {
        while (engine.command.load() != 0)
            std::this_thread::yield();
    }

    SerovinEngine& engine;
    Shared& shared;
    double rate;
    uint32_t dice;
};

struct Setting
{
    double rate;
    int block;
};

class EngineConcurrency : public ::testing::TestWithParam<Setting> {};

TEST_P (EngineConcurrency, ScreenAndAudioThreadShareOnlyTheControlBlock)
{
    const auto setting = GetParam();
    SerovinEngine engine;
    Shared shared;
    std::thread audio (playAudio, std::ref (engine), std::ref (shared), setting.rate, setting.block);

    Screen screen (engine, shared, setting.rate, 0x2545f491u + (uint32_t) setting.block);
    for (int round = 0; round < 40; ++round)
    {
        // Each round lets a little audio play, so sessions run between the checks.
        const long long roundEnd = shared.samples.load() + (long long) (0.05 * setting.rate);
        for (int i = 0; i < 500 || shared.samples.load() < roundEnd; ++i)
        {
            screen.act();
            if (i % 16 == 0)
                std::this_thread::yield();
        }
        screen.checkProtocol();
    }

    shared.finished.store (true);
    audio.join();

    EXPECT_EQ (shared.badSamples.load(), 0);
    EXPECT_EQ (screen.protocolChecks, 40);
    std::printf ("%.0f Hz, blocks of %d: %lld blocks, %.1f s of audio, %lld timer reads\n", setting.rate, setting.block,
                 shared.blocks.load(), (double) shared.samples.load() / setting.rate, screen.ticks);
}

INSTANTIATE_TEST_SUITE_P (Devices, EngineConcurrency,
                          ::testing::Values (Setting { 48000.0, 1 }, Setting { 44100.0, 64 }, Setting { 96000.0, 512 }),
                          [] (const auto& p) { return std::to_string ((int) p.param.rate) + "Hz_" + std::to_string (p.param.block); });

// ---- the recorder's ring of finished blocks ------------------------------------------

// What block i holds: its length and every sample tell it from its neighbours.
int ringBlockLength (int i)
{
    return 1 + (int) (tessel::xorshift32 ((uint32_t) i + 1u) % 64u);
}

float ringSample (int i, int channel, int sample)
{
    return (float) i + 0.001f * (float) channel + 0.00001f * (float) sample;
}

// A ring that waits for ever fails the test instead of holding it up.
class Watchdog
{
public:
    explicit Watchdog (const char* what)
        : thread ([this, what] {
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);
              while (! done.load())
              {
                  if (std::chrono::steady_clock::now() > deadline)
                  {
                      std::fprintf (stderr, "%s: still waiting after 120 s\n", what);
                      std::abort();
                  }
                  std::this_thread::sleep_for (std::chrono::milliseconds (10));
              }
          })
    {
    }

    ~Watchdog()
    {
        done.store (true);
        thread.join();
    }

private:
    std::atomic<bool> done { false };
    std::thread thread;
};

// In turns the consumer is the slower side (the producer finds the ring full and sleeps),
// then the producer (the consumer finds it empty and sleeps), then neither.
bool slowTurn (int i, int side)
{
    return (i / 500) % 3 == side && i % 4 == 0;
}

TEST (BlockRingConcurrency, EveryBlockArrivesOnceInOrderAndWhole)
{
    const int blocks = 6000;
    for (int slots : { 1, 2, 7, 32 })
    {
        SCOPED_TRACE (slots);
        Watchdog watchdog ("the ring of blocks");
        BlockRing ring (2, 64, slots);
        int received = 0;
        long long wrong = 0;
        std::thread consumer ([&] {
            int numSamples = 0;
            while (const auto* block = ring.oldest (numSamples))
            {
                if (numSamples != ringBlockLength (received))
                    ++wrong;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < numSamples; ++i)
                        if (block->getSample (ch, i) != ringSample (received, ch, i))
                            ++wrong;
                ring.pop();
                if (slowTurn (received++, 0))
                    std::this_thread::sleep_for (std::chrono::microseconds (30));
            }
        });
        for (int b = 0; b < blocks; ++b)
        {
            auto& slot = ring.slotToFill();
            const int length = ringBlockLength (b);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    slot.setSample (ch, i, ringSample (b, ch, i));
            ring.push (length);
            if (slowTurn (b, 1))
                std::this_thread::sleep_for (std::chrono::microseconds (30));
        }
        ring.close();
        consumer.join();
        EXPECT_EQ (received, blocks);
        EXPECT_EQ (wrong, 0);
    }
}

// A cancelled render's encoder stops at once, with blocks still in the ring.
TEST (BlockRingConcurrency, ClosingWithDropRestEndsTheConsumerAtOnce)
{
    Watchdog watchdog ("the dropped ring");
    const int slots = 8, taken = 3;
    BlockRing ring (1, 16, slots);
    std::atomic<int> received { 0 };
    std::atomic<bool> full { false }, dropped { false };
    bool endedAtOnce = false;
    std::thread consumer ([&] {
        while (! full.load())
            std::this_thread::yield();
        int numSamples = 0;
        for (int b = 0; b < taken; ++b)
        {
            ASSERT_NE (ring.oldest (numSamples), nullptr);
            ring.pop();
            received.fetch_add (1);
        }
        while (! dropped.load())
            std::this_thread::yield();
        endedAtOnce = ring.oldest (numSamples) == nullptr;
    });
    for (int b = 0; b < slots; ++b)
    {
        ring.slotToFill().setSample (0, 0, (float) b);
        ring.push (1);
    }
    full.store (true);
    while (received.load() < taken)
        std::this_thread::yield();
    ring.close (true);
    dropped.store (true);
    consumer.join();
    EXPECT_TRUE (endedAtOnce) << "the consumer was given blocks after the ring was closed without them";
}
// A compressed render's two threads: the render's own and the encoder's share only the
// ring and what finishing or cancelling hands over.
TEST (RecorderConcurrency, RenderAndEncoderThreadsMeetOnlyThroughTheRing)
{
    const auto folder = juce::File::createTempFile ("concurrent-render");
    ASSERT_TRUE (folder.createDirectory());
    for (const char* format : { "flac", "ogg", "opus", "mp3" })
        for (double cancelAt : { -1.0, 2.0 })
        {
            SCOPED_TRACE (juce::String (format) + (cancelAt < 0.0 ? "" : " cancelled"));
            RecordingRequest r;
            r.plan.minutes = 0;
            r.plan.seconds = 6.0;
            r.format = RecordingFormat::named (format);
            r.output = folder.getChildFile ((cancelAt < 0.0 ? "take." : "cancelled.") + juce::String (format));
            RenderSummary summary;
            juce::String error;
            const auto outcome = SessionRecorder::record (
                r, [cancelAt] (double done, double) { return cancelAt < 0.0 || done < cancelAt; }, summary, error);
            EXPECT_EQ (outcome, cancelAt < 0.0 ? SessionRecorder::Outcome::written : SessionRecorder::Outcome::cancelled)
                << error;
            EXPECT_EQ (r.output.existsAsFile(), cancelAt < 0.0);
        }
    folder.deleteRecursively();
}
} // namespace
