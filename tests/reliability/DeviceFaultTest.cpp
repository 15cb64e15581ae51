#include "TestOutputDevice.h"

#include "sim/Xorshift32.h"
#include "support/ScreenFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <vector>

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
        return shown();
    }

    // What the screen shows as its own timer left it.
    juce::String shown()
    {
        return start().getButtonText() + " | " + (start().isEnabled() ? "enabled" : "disabled") + " | " + statusLabel().getText();
    }

    // Empty when `shown` is what the screen must show with the device gone: the session as it
    // stood, Start disabled; otherwise what is wrong with it.
    static juce::String frozenProblem (const juce::String& shown, int status, int minutes, double elapsed)
    {
        const juce::String where = "status " + juce::String (status) + ", " + juce::String (minutes) + " min, "
                                   + juce::String (elapsed, 3) + " s: \"" + shown + "\"";
        const auto expectExactly = [&] (const char* wanted) {
            return shown == wanted ? juce::String() : where + ", not \"" + wanted + "\"";
        };
        switch (status)
        {
            case 0: return expectExactly ("Start | disabled | Audio is unavailable");
            case 2: return expectExactly ("Finishing... | disabled | Fading gently...");
            case 3: return expectExactly ("Start | disabled | Your session is complete");
            case 1: if (minutes < 1) return expectExactly ("Stop | disabled | Take your time"); break;
            default: return where + " is a state the test does not know";
        }

        // "M:SS remaining", the whole seconds left rounded up.
        const std::regex countdown { R"(Stop \| disabled \| ([1-9]\d*|0):([0-5]\d) remaining)" };
        std::smatch parts;
        const auto text = shown.toStdString();
        if (! std::regex_match (text, parts, countdown))
            return where + " is no countdown";
        const int left = std::stoi (parts[1]) * 60 + std::stoi (parts[2]);
        const double exact = minutes * 60.0 - elapsed;
        const bool roundedUp = exact <= 0.0 ? left == 0 : left - 1 < exact && exact <= left;
        return roundedUp ? juce::String() : where + " is not " + juce::String (exact, 3) + " s rounded up";
    }

    void useTestDevice()
    {
        devices().addAudioDeviceType (TestOutputDevice::createType());
        devices().setCurrentAudioDeviceType (TestOutputDevice::typeName, true);
        ASSERT_NE (devices().getCurrentAudioDevice(), nullptr);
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
    useTestDevice();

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
            const auto problem = frozenProblem (shown, frozenStatus, engine().minutes.load(), elapsed);
            expect (problem.isEmpty(), "without a device the screen shows " + problem);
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

// The test device falls silent in the middle of a session while the device manager still
// counts it as open and playing, as the framework's ALSA device does when its server dies.
class SilentDevice : public DeviceFaults
{
protected:
    void SetUp() override
    {
        TestOutputDevice::silence = TestOutputDevice::Silence::none;
        TestOutputDevice::refusedOpens = 0;
    }

    void TearDown() override
    {
        TestOutputDevice::silence = TestOutputDevice::Silence::none;
        closeScreen();
    }

    static double now() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

    // A 30-minute session that has played for a while (the test device plays much faster than
    // real time, and 30 minutes last long enough for what follows).
    void playASession()
    {
        useTestDevice();
        named<juce::ComboBox> ("Session length").setSelectedId (3, juce::sendNotificationSync);
        start().onClick();
        ASSERT_TRUE (pumpUntil ([&] { return engine().status.load() == 1 && engine().elapsedSeconds.load() > 2.0; }));
        ASSERT_TRUE (tick().startsWith ("Stop | enabled | 29:5"));
        EXPECT_FALSE (screen().getDeviceWatchdog().deviceIsStuck()) << "a device that plays is not stuck";
    }

    // Lets the screen's own timer run until it disables the start button; returns the seconds
    // that took from `since`, or a negative number if it did not happen within 5 s. The message
    // loop must never stall meanwhile: `longestPump` is the longest 10 ms pump, in seconds.
    double secondsUntilLost (double since)
    {
        while (now() - since < 5.0)
        {
            const double before = now();
            pump (10);
            longestPump = std::max (longestPump, now() - before);
            if (! start().isEnabled())
                return now() - since;
        }
        return -1.0;
    }

    double longestPump = 0.0;
};

TEST_F (SilentDevice, ABlockedThreadIsTheLostDeviceWithinTwoSecondsAndIsNotTouched)
{
    playASession();
    const int opens = TestOutputDevice::openAttempts.load();
    const double silentFrom = now();
    TestOutputDevice::silence = TestOutputDevice::Silence::blockThread;

    const double lostAfter = secondsUntilLost (silentFrom);
    EXPECT_GT (lostAfter, 1.4) << "the screen gave the device up before it had been silent for 1.5 s";
    EXPECT_GT (lostAfter, 0.0) << "the screen still offers Start 5 s after the device fell silent";
    EXPECT_LT (lostAfter, 2.0);
    std::printf ("a blocked device thread: the screen showed the lost device %.2f s after it fell silent\n", lostAfter);

    // The lost device of a playing session: the caption and the countdown stand still.
    const int status = engine().status.load();
    const double elapsed = engine().elapsedSeconds.load();
    const auto shown = tick();
    EXPECT_EQ (frozenProblem (shown, 1, 30, elapsed), "");
    const double watchUntil = now() + 3.0;
    while (now() < watchUntil)
    {
        const double before = now();
        pump (10);
        longestPump = std::max (longestPump, now() - before);
    }
    EXPECT_EQ (tick(), shown);
    EXPECT_EQ (engine().status.load(), status);
    EXPECT_EQ (engine().elapsedSeconds.load(), elapsed);
    // A thread that may still wake is neither closed nor opened again.
    EXPECT_NE (devices().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (TestOutputDevice::openAttempts.load(), opens);
    EXPECT_LT (longestPump, 0.25) << "the message loop stalled";

    EXPECT_TRUE (screen().getDeviceWatchdog().deviceFellSilent()) << "the media keys would still offer Start";
    const double asked = now();
    EXPECT_TRUE (screen().getDeviceWatchdog().deviceIsStuck());
    EXPECT_LT (now() - asked, 0.5);

    // Should the thread wake after all, the session plays on.
    TestOutputDevice::silence = TestOutputDevice::Silence::none;
    EXPECT_TRUE (pumpUntil ([&] { return start().isEnabled() && engine().elapsedSeconds.load() > elapsed; }));
    EXPECT_EQ (tick().upToFirstOccurrenceOf (" | ", false, false), "Stop");
    EXPECT_FALSE (screen().getDeviceWatchdog().deviceFellSilent());
}

TEST_F (SilentDevice, AnEndedThreadIsTheLostDeviceAndIsTriedAgainEveryTwoSecondsUntilOneRuns)
{
    playASession();
    const int opens = TestOutputDevice::openAttempts.load();
    // The first try fails, as it would while the device's server is still away.
    TestOutputDevice::refusedOpens = 1;
    const double silentFrom = now();
    TestOutputDevice::silence = TestOutputDevice::Silence::endThread;

    const double lostAfter = secondsUntilLost (silentFrom);
    EXPECT_GT (lostAfter, 1.4);
    EXPECT_GT (lostAfter, 0.0) << "the screen still offers Start 5 s after the device's thread ended";
    EXPECT_LT (lostAfter, 2.0);
    const double lostAt = silentFrom + lostAfter;
    const double elapsed = engine().elapsedSeconds.load();
    EXPECT_EQ (frozenProblem (tick(), 1, 30, elapsed), "");
    EXPECT_FALSE (screen().getDeviceWatchdog().deviceIsStuck()) << "an ended thread cannot hold anything up";

    // The screen's timer tries the device again, once every two seconds, until one runs.
    std::vector<double> tries;
    juce::StringArray shownBetween;
    while (tries.size() < 2 && now() - lostAt < 8.0)
    {
        const double before = now();
        pump (10);
        longestPump = std::max (longestPump, now() - before);
        if (TestOutputDevice::openAttempts.load() - opens > (int) tries.size())
            tries.push_back (now());
        if (tries.size() == 1)
            shownBetween.addIfNotAlreadyThere (shown());
    }
    ASSERT_EQ (tries.size(), 2u) << "the device was not tried again twice within 8 s";
    std::printf ("an ended device thread: lost after %.2f s, tried again %.2f s and %.2f s later\n", lostAfter,
                 tries[0] - lostAt, tries[1] - tries[0]);
    EXPECT_NEAR (tries[0] - lostAt, 2.0, 0.5);
    EXPECT_NEAR (tries[1] - tries[0], 2.0, 0.5);
    ASSERT_EQ (shownBetween.size(), 1) << "after the failed try: " << shownBetween.joinIntoString ("\n");
    EXPECT_EQ (frozenProblem (shownBetween[0], 1, 30, elapsed), "") << "after the failed try";
    EXPECT_LT (longestPump, 0.25) << "the message loop stalled";

    // The device that runs again was prepared afresh: idle and ready.
    ASSERT_NE (devices().getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return engine().status.load() == 0; }));
    EXPECT_EQ (tick(), "Start | enabled | Ready when you are");
    pump (2500);
    EXPECT_EQ (TestOutputDevice::openAttempts.load() - opens, 2) << "a device that runs is not tried again";
    EXPECT_EQ (tick(), "Start | enabled | Ready when you are");
}

// A device that calls back on the message thread is driven by hand, as tests drive theirs: it
// has no thread that could stall, and quiet spells mean nothing.
TEST_F (SilentDevice, ADeviceDrivenFromTheMessageThreadIsNeverTakenAsLost)
{
    auto& device = openDevice();
    device.play (0.1);
    pump (1800);
    EXPECT_EQ (tick(), "Start | enabled | Ready when you are");
    EXPECT_FALSE (screen().getDeviceWatchdog().deviceIsStuck());
}
} // namespace
