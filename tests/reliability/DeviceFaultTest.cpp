#include "TestOutputDevice.h"

#include "sim/Xorshift32.h"
#include "support/ScreenFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// The real screen with a threaded test device in its device manager: the device is lost,
// restarted and changed (rate, block size, one or two channels) at random moments of
// random sessions, while its thread keeps calling the engine.
namespace
{
const char* const kindNames[] = { "lost for a while", "restarted", "new sample rate", "new block size", "other channel count" };

class DeviceFaults : public testing_support::ScreenFixture
{
protected:
    juce::AudioDeviceManager& devices() { return screen().getDeviceManager(); }
    juce::TextButton& start() { return screen().startButton; }

    int roll (int n) { return (int) ((dice = tessel::xorshift32 (dice)) % (uint32_t) n); }

    juce::String tick()
    {
        screen().timerCallback();
        return start().getButtonText() + " | " + (start().isEnabled() ? "enabled" : "disabled") + " | " + statusLabel().getText();
    }

    // What the screen must show with the device gone: the frozen session as it was.
    static juce::String frozenScreen (int status, int minutes, double elapsed)
    {
        const juce::String caption = status == 1 ? "Stop" : status == 2 ? "Finishing..." : "Start";
        juce::String text = "Audio is unavailable";
        if (status == 1 && minutes < 1)
            text = "Take your time";
        else if (status == 1)
        {
            const int left = juce::jmax (0, (int) std::ceil ((double) (minutes * 60) - elapsed));
            text = juce::String (left / 60) + ":" + juce::String (left % 60).paddedLeft ('0', 2) + " remaining";
        }
        else if (status == 3)
            text = "Your session is complete";
        else if (status == 2)
            text = "Fading gently...";
        return caption + " | disabled | " + text;
    }

    // Sets up a session at random: a length, a start, sometimes a stop, then a while of play.
    void playSomething()
    {
        named<juce::ComboBox> ("Session length").setSelectedId (1 + roll (4), juce::sendNotificationSync);
        const int s = engine().status.load();
        if (roll (5) != 0 && s != 1 && s != 2)
        {
            start().onClick();
            ASSERT_TRUE (pumpUntil ([&] { return engine().status.load() == 1; }));
        }
        if (engine().status.load() == 1 && roll (4) == 0)
            start().onClick();
        ASSERT_TRUE (pumpUntil ([&] { return engine().command.load() == 0; }));
        pump (roll (60));
    }

    uint32_t dice = 0x1234567u;
};

TEST_F (DeviceFaults, StopsRestartsAndChangesAtRandomMomentsLeaveTheScreenConsistent)
{
    devices().addAudioDeviceType (TestOutputDevice::createType());
    devices().setCurrentAudioDeviceType (TestOutputDevice::typeName, true);
    ASSERT_NE (devices().getCurrentAudioDevice(), nullptr);

    const int faults = 100;
    int survived = 0, whilePlaying = 0, whileIdle = 0, kinds[5] = {};
    juce::StringArray problems;
    for (int fault = 0; fault < faults; ++fault)
    {
        playSomething();
        const int kind = roll (5);
        ++kinds[kind];
        const juce::String where = "fault " + juce::String (fault) + " (" + kindNames[kind] + "): ";
        const int problemsBefore = problems.size();
        auto expect = [&] (bool holds, const juce::String& what) {
            if (! holds)
                problems.add (where + what);
        };

        const int status = engine().status.load();
        whilePlaying += status == 1 || status == 2 ? 1 : 0;
        whileIdle += status == 0 ? 1 : 0;
        if (kind <= 1)
        {
            devices().closeAudioDevice();
            const int frozenStatus = engine().status.load();
            const double elapsed = engine().elapsedSeconds.load();
            const auto shown = tick();
            const auto wanted = frozenScreen (frozenStatus, engine().minutes.load(), elapsed);
            expect (shown == wanted, "without a device the screen shows \"" + shown + "\", not \"" + wanted + "\"");
            if (kind == 0)
            {
                // Standing still: the engine is not called while no device runs.
                pump (30 + roll (60));
                const auto later = tick();
                expect (later == shown, "the screen moved without a device: \"" + later + "\"");
                expect (engine().status.load() == frozenStatus && engine().elapsedSeconds.load() == elapsed,
                        "the engine moved without a device");
            }
            devices().restartLastAudioDevice();
        }
        else
        {
            auto setup = devices().getAudioDeviceSetup();
            if (kind == 2)
            {
                const double rates[] = { 44100.0, 48000.0, 96000.0 };
                setup.sampleRate = rates[(std::find (rates, rates + 3, setup.sampleRate) - rates + 1 + roll (2)) % 3];
            }
            else if (kind == 3)
            {
                const int sizes[] = { 16, 64, 512, 4096 };
                setup.bufferSize = sizes[(std::find (sizes, sizes + 4, setup.bufferSize) - sizes + 1 + roll (3)) % 4];
            }
            else
            {
                setup.outputDeviceName = setup.outputDeviceName == TestOutputDevice::monoName ? TestOutputDevice::stereoName
                                                                                              : TestOutputDevice::monoName;
                setup.useDefaultOutputChannels = true;
            }
            const auto error = devices().setAudioDeviceSetup (setup, true);
            expect (error.isEmpty(), "the change failed: " + error);
        }

        // A device (re)started: the engine was prepared afresh and the screen is ready.
        expect (devices().getCurrentAudioDevice() != nullptr, "no device after the restart");
        expect (engine().status.load() == 0, "status " + juce::String (engine().status.load()) + " after the restart");
        expect (engine().elapsedSeconds.load() == 0.0, "elapsed " + juce::String (engine().elapsedSeconds.load()) + " after the restart");
        const auto ready = tick();
        expect (ready == "Start | enabled | Ready when you are", "after the restart the screen shows \"" + ready + "\"");
        survived += problems.size() == problemsBefore ? 1 : 0;
    }

    // Idle with no device at all.
    devices().closeAudioDevice();
    EXPECT_EQ (tick(), "Start | disabled | Audio is unavailable");

    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");
    EXPECT_EQ (TestOutputDevice::badSamples.load(), 0);
    EXPECT_GT (TestOutputDevice::monoBlocks.load(), 0);
    EXPECT_GT (whilePlaying, 30);
    std::printf ("device faults: %d during random sessions (%d while playing or fading, %d idle), %d survived; "
                 "%d lost, %d restarted, %d rate, %d block size, %d channel changes; %lld blocks played\n",
                 faults, whilePlaying, whileIdle, survived, kinds[0], kinds[1], kinds[2], kinds[3], kinds[4],
                 TestOutputDevice::blocksPlayed.load());
}
} // namespace
