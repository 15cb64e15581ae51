#include "TestOutputDevice.h"

#include "sim/Xorshift32.h"
#include "support/HeadlessDisplay.h"
#include "support/ScreenFixture.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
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
        screen().tick();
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
    bool endedByLoss = false;
    juce::StringArray problems;
    for (int fault = 0; fault < faults; ++fault)
    {
        playSomething();
        // The screen has seen what plays, as it does twenty times a second, before the fault.
        tick();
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
        // A session that stood without its device is over, and the screen says why until
        // another one plays.
        if (status == 1 || status == 2)
            endedByLoss = kind <= 1;
        const auto ready = tick();
        expect (ready == juce::String ("Start | enabled | ") + (endedByLoss ? "Session ended: speakers lost" : "Ready when you are"),
                "after the restart the screen shows \"" + ready + "\"");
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

// The test device goes wrong in the middle of a session while the device manager still
// counts it as open, as the framework's devices do when their server dies.
class LostDevice : public DeviceFaults
{
protected:
    static void SetUpTestSuite() { testing_support::provideHeadlessDisplay(); }

    void SetUp() override
    {
        TestOutputDevice::setFault (TestOutputDevice::Fault::none);
        TestOutputDevice::refusedOpens = 0;
        TestOutputDevice::monoListed = true;
    }

    static juce::DialogWindow* speakerDialog()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return dialog;
        return nullptr;
    }

    void TearDown() override
    {
        TestOutputDevice::setFault (TestOutputDevice::Fault::none);
        TestOutputDevice::refusedOpens = 0;
        TestOutputDevice::monoListed = true;
        closeScreen();
    }

    static double now() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

    OutputHost& host() { return screen().getOutputHost(); }
    DeviceWatchdog& watchdog() { return screen().getDeviceWatchdog(); }

    // Pumps the message loop for up to `seconds` until `done` holds, keeping the longest 10 ms
    // pump in `longestPump`: the message loop must never stall.
    bool pumpFor (double seconds, const std::function<bool()>& done)
    {
        const double until = now() + seconds;
        while (now() < until)
        {
            if (done())
                return true;
            const double before = now();
            pump (10);
            longestPump = std::max (longestPump, now() - before);
        }
        return done();
    }

    // A 30-minute session that has played for a while (long enough for what follows).
    void playASession()
    {
        host().addDeviceType ([] { return TestOutputDevice::createType(); });
        devices().setCurrentAudioDeviceType (TestOutputDevice::typeName, true);
        ASSERT_NE (devices().getCurrentAudioDevice(), nullptr);
        named<juce::ComboBox> ("Session length").setSelectedId (3, juce::sendNotificationSync);
        start().onClick();
        ASSERT_TRUE (pumpFor (5.0, [&] { return engine().status.load() == 1 && engine().elapsedSeconds.load() > 2.0; }));
        ASSERT_TRUE (tick().startsWith ("Stop | enabled | 29:5"));
        EXPECT_FALSE (watchdog().deviceIsStuck()) << "a device that plays is not stuck";
    }

    // Lets the screen's own timer run until it disables the start button; returns the seconds
    // that took from `since`, or a negative number if it did not happen within 5 s.
    double secondsUntilLost (double since)
    {
        return pumpFor (5.0, [&] { return ! start().isEnabled(); }) ? now() - since : -1.0;
    }

    double longestPump = 0.0;
};

TEST_F (LostDevice, ABlockedThreadIsTheLostDeviceWithinTwoSecondsAndIsNotTouched)
{
    playASession();
    const int opens = TestOutputDevice::openAttempts.load();
    const int closes = TestOutputDevice::closes.load();
    const double silentFrom = now();
    TestOutputDevice::setFault (TestOutputDevice::Fault::blockThread, devices().getCurrentAudioDevice());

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
    pumpFor (3.0, [] { return false; });
    EXPECT_EQ (tick(), shown);
    EXPECT_EQ (engine().status.load(), status);
    EXPECT_EQ (engine().elapsedSeconds.load(), elapsed);
    // A thread that may still wake is neither closed nor opened again.
    EXPECT_NE (devices().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (TestOutputDevice::openAttempts.load(), opens);
    EXPECT_EQ (TestOutputDevice::closes.load(), closes);
    EXPECT_LT (longestPump, 0.25) << "the message loop stalled";

    EXPECT_TRUE (watchdog().deviceLost()) << "the media keys would still offer Start";
    EXPECT_TRUE (watchdog().deviceHeld());
    const double asked = now();
    EXPECT_TRUE (watchdog().deviceIsStuck());
    EXPECT_LT (now() - asked, 0.5);

    // Should the thread wake after all, the session plays on.
    TestOutputDevice::setFault (TestOutputDevice::Fault::none);
    EXPECT_TRUE (pumpFor (3.0, [&] { return start().isEnabled() && engine().elapsedSeconds.load() > elapsed; }));
    EXPECT_EQ (tick().upToFirstOccurrenceOf (" | ", false, false), "Stop");
    EXPECT_FALSE (watchdog().deviceLost());
}

// Choosing speakers closes the device in use, and closing one whose thread is stuck in its
// driver ends the process: the chooser opens a new device beside the held one instead.
TEST_F (LostDevice, ChoosingSpeakersWhileTheThreadIsBlockedOpensTheNewDeviceBesideIt)
{
    playASession();
    const int closes = TestOutputDevice::closes.load();
    TestOutputDevice::setFault (TestOutputDevice::Fault::blockThread, devices().getCurrentAudioDevice());

    // The chooser opened before the device is found lost opens again beside it once it is.
    button ("Choose speakers...").triggerClick();
    ASSERT_TRUE (pumpFor (2.0, [] { return speakerDialog() != nullptr; }));
    auto chooserManager = [] {
        auto* selector = speakerDialog() != nullptr
                             ? dynamic_cast<juce::AudioDeviceSelectorComponent*> (speakerDialog()->getContentComponent())
                             : nullptr;
        return selector != nullptr ? &selector->deviceManager : nullptr;
    };
    auto* firstManager = &devices();
    EXPECT_EQ (chooserManager(), firstManager);
    ASSERT_TRUE (pumpFor (3.0, [&] { return host().devicesLeft() == 1; })) << "the held device was not left";
    EXPECT_NE (&devices(), firstManager);
    EXPECT_TRUE (pumpFor (2.0, [&] { return chooserManager() == &devices(); })) << "the chooser works on the new manager";
    EXPECT_EQ (TestOutputDevice::closes.load(), closes) << "the held device was closed";

    // The new manager opened the default output beside the held one, and the screen is ready.
    ASSERT_NE (devices().getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (pumpFor (2.0, [&] { return engine().status.load() == 0 && start().isEnabled(); }));
    EXPECT_EQ (tick(), "Start | enabled | Session ended: speakers lost");

    // Choosing the other speakers plays there; the held device is still not touched.
    auto setup = devices().getAudioDeviceSetup();
    setup.outputDeviceName = TestOutputDevice::monoName;
    setup.useDefaultOutputChannels = true;
    EXPECT_EQ (devices().setAudioDeviceSetup (setup, true), "");
    const auto monoBefore = TestOutputDevice::monoBlocks.load();
    start().onClick();
    EXPECT_TRUE (pumpFor (3.0, [&] { return engine().status.load() == 1 && TestOutputDevice::monoBlocks.load() > monoBefore + 20; }));
    EXPECT_TRUE (tick().startsWith ("Stop | enabled | "));
    EXPECT_EQ (TestOutputDevice::closes.load(), closes + 1) << "only the new manager's stereo device is closed";

    // A chooser opened while a device is held leaves it before it opens.
    TestOutputDevice::setFault (TestOutputDevice::Fault::none);
    delete speakerDialog();
    TestOutputDevice::setFault (TestOutputDevice::Fault::blockThread, devices().getCurrentAudioDevice());
    ASSERT_TRUE (pumpFor (3.0, [&] { return watchdog().deviceHeld(); }));
    button ("Choose speakers...").triggerClick();
    ASSERT_TRUE (pumpFor (2.0, [] { return speakerDialog() != nullptr; }));
    EXPECT_EQ (host().devicesLeft(), 2);
    EXPECT_EQ (TestOutputDevice::closes.load(), closes + 1);
    delete speakerDialog();
}

// Each way a device goes wrong that leaves nothing to wait for: lost within 2 s, closed at
// once, tried again every 2 s while its server is away, and idle and ready when it runs again.
// Meanwhile the countdown stands still and the engine never runs ahead of the wall clock.
struct ClosableFault
{
    const char* name;
    TestOutputDevice::Fault fault;
};

const ClosableFault closableFaults[] = {
    { "the device races", TestOutputDevice::Fault::race },
    { "the device runs at three times real time", TestOutputDevice::Fault::runFast },
    { "the thread ends", TestOutputDevice::Fault::endThread },
    { "the device stops playing", TestOutputDevice::Fault::stopPlaying },
    { "the device reports its loss", TestOutputDevice::Fault::reportLoss },
};

TEST_F (LostDevice, AClosableLostDeviceIsClosedAtOnceAndTriedAgainEveryTwoSecondsUntilItRuns)
{
    playASession();
    for (const auto& c : closableFaults)
    {
        SCOPED_TRACE (c.name);
        if (engine().status.load() != 1)
        {
            start().onClick();
            ASSERT_TRUE (pumpFor (5.0, [&] { return engine().status.load() == 1 && engine().elapsedSeconds.load() > 1.0; }));
        }
        const int opens = TestOutputDevice::openAttempts.load();
        const int closes = TestOutputDevice::closes.load();
        // Its server is away: opening the device fails until it comes back.
        TestOutputDevice::refusedOpens = 1000;
        longestPump = 0.0;
        const double faultFrom = now();
        const double elapsedFrom = engine().elapsedSeconds.load();
        TestOutputDevice::setFault (c.fault, devices().getCurrentAudioDevice());

        const double lostAfter = secondsUntilLost (faultFrom);
        ASSERT_GT (lostAfter, 0.0) << "the screen still offers Start 5 s after the fault";
        EXPECT_LT (lostAfter, 2.0);
        const double lostAt = faultFrom + lostAfter;
        EXPECT_EQ (TestOutputDevice::closes.load(), closes + 1) << "the lost device was not closed at once";
        EXPECT_EQ (devices().getCurrentAudioDevice(), nullptr);
        const double elapsed = engine().elapsedSeconds.load();
        EXPECT_LE (elapsed - elapsedFrom, lostAfter + 0.5) << "the engine ran ahead of the wall clock";
        EXPECT_EQ (frozenProblem (tick(), 1, 30, elapsed), "");
        EXPECT_FALSE (watchdog().deviceIsStuck()) << "nothing of a closed device can hold anything up";

        // Tried again once every two seconds, the screen standing still meanwhile.
        std::vector<double> tries;
        juce::StringArray shownBetween;
        pumpFor (5.0, [&] {
            if (TestOutputDevice::openAttempts.load() - opens > (int) tries.size())
                tries.push_back (now());
            if (! tries.empty())
                shownBetween.addIfNotAlreadyThere (shown());
            return tries.size() == 2;
        });
        ASSERT_EQ (tries.size(), 2u) << "the device was not tried again twice within 5 s";
        std::printf ("%s: lost after %.2f s, tried again %.2f s and %.2f s later\n", c.name, lostAfter,
                     tries[0] - lostAt, tries[1] - tries[0]);
        EXPECT_NEAR (tries[0] - lostAt, 2.0, 0.5);
        EXPECT_NEAR (tries[1] - tries[0], 2.0, 0.5);
        ASSERT_EQ (shownBetween.size(), 1) << "after the failed tries: " << shownBetween.joinIntoString ("\n");
        EXPECT_EQ (frozenProblem (shownBetween[0], 1, 30, elapsed), "") << "after the failed tries";
        EXPECT_EQ (engine().elapsedSeconds.load(), elapsed);

        // The server is back: within one more try the device runs, prepared afresh.
        TestOutputDevice::setFault (TestOutputDevice::Fault::none);
        TestOutputDevice::refusedOpens = 0;
        const double backAt = now();
        ASSERT_TRUE (pumpFor (3.0, [&] { return start().isEnabled(); })) << "not running 3 s after the server came back";
        std::printf ("%s: running again %.2f s after the server came back\n", c.name, now() - backAt);
        EXPECT_EQ (engine().status.load(), 0);
        EXPECT_EQ (tick(), "Start | enabled | Session ended: speakers lost");
        const int opensRunning = TestOutputDevice::openAttempts.load();
        pumpFor (2.5, [] { return false; });
        EXPECT_EQ (TestOutputDevice::openAttempts.load(), opensRunning) << "a device that runs is not tried again";
        EXPECT_EQ (tick(), "Start | enabled | Session ended: speakers lost");
        EXPECT_LT (longestPump, 0.25) << "the message loop stalled";
    }
}

// Chosen speakers lost with their server, which comes back without them (a sink that was
// loaded by hand, a headset unplugged meanwhile): the default output plays instead.
TEST_F (LostDevice, SpeakersThatDoNotComeBackGiveWayToTheDefaultOutput)
{
    playASession();
    auto setup = devices().getAudioDeviceSetup();
    setup.outputDeviceName = TestOutputDevice::monoName;
    ASSERT_EQ (devices().setAudioDeviceSetup (setup, true), "");
    ASSERT_TRUE (pumpFor (3.0, [&] { return start().isEnabled(); }));
    // Choosing them ended the session, as the listener asked: nothing their loss can end. The
    // screen looks at the speakers 20 times a second; a loaded machine could lose them before its
    // timer had once seen them, and the choice be taken for the loss.
    ASSERT_EQ (tick(), "Start | enabled | Ready when you are");

    TestOutputDevice::refusedOpens = 1000;
    TestOutputDevice::setFault (TestOutputDevice::Fault::reportLoss, devices().getCurrentAudioDevice());
    ASSERT_GT (secondsUntilLost (now()), 0.0);
    TestOutputDevice::monoListed = false;
    TestOutputDevice::setFault (TestOutputDevice::Fault::none);
    TestOutputDevice::refusedOpens = 0;

    ASSERT_TRUE (pumpFor (3.0, [&] { return start().isEnabled(); })) << "not running 3 s after the server came back";
    EXPECT_EQ (devices().getCurrentAudioDevice()->getName(), TestOutputDevice::stereoName);
    EXPECT_EQ (tick(), "Start | enabled | Ready when you are");
}

// A device that calls back on the message thread is driven by hand, as tests drive theirs: it
// has no thread that could stall, and quiet spells mean nothing.
TEST_F (LostDevice, ADeviceDrivenFromTheMessageThreadIsNeverTakenAsLost)
{
    auto& device = openDevice();
    device.play (0.1);
    pump (1800);
    EXPECT_EQ (tick(), "Start | enabled | Ready when you are");
    EXPECT_FALSE (watchdog().deviceIsStuck());
}
} // namespace
