#include "desktop/AppIcon.h"
#include "platform/linux/MprisService.h"
#include "engine/SerovinEngine.h"
#include "support/GuiFixture.h"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include "support/TemporaryHome.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Method = MprisService::Method;

// One row of the rule that turns a method and a status into a command. Starting and toggling need
// a device, pausing and stopping do not: at status 1 without a device, pause gives 2 but playPause
// gives 0.
struct CommandCase
{
    Method method;
    int status;
    bool hasDevice;
    int command;
};

// status: 0 idle, 1 playing, 2 fading, 3 complete; command: 1 start, 2 stop, 0 none.
const CommandCase commandCases[] = {
    { Method::play, 0, true, 1 },       { Method::play, 1, true, 0 },
    { Method::play, 2, true, 0 },       { Method::play, 3, true, 1 },
    { Method::play, 0, false, 0 },      { Method::play, 3, false, 0 },
    { Method::pause, 0, true, 0 },      { Method::pause, 1, true, 2 },
    { Method::pause, 2, true, 0 },      { Method::pause, 3, true, 0 },
    { Method::pause, 1, false, 2 },
    { Method::stop, 0, true, 0 },       { Method::stop, 1, true, 2 },
    { Method::stop, 2, true, 0 },       { Method::stop, 3, true, 0 },
    { Method::stop, 1, false, 2 },
    { Method::playPause, 0, true, 1 },  { Method::playPause, 1, true, 2 },
    { Method::playPause, 2, true, 0 },  { Method::playPause, 3, true, 1 },
    { Method::playPause, 0, false, 0 }, { Method::playPause, 1, false, 0 },
    { Method::playPause, 3, false, 0 },
    { Method::raise, 0, true, 0 },      { Method::quit, 1, true, 0 },
};

// MPRIS fixes the object path, the interface names and the start of the bus name. They are spelled
// out here rather than taken from the service, so a changed name there fails the tests.
const char* const busName = "org.mpris.MediaPlayer2.TesselSerovin";
const char* const objectPath = "/org/mpris/MediaPlayer2";
const char* const rootInterface = "org.mpris.MediaPlayer2";
const char* const playerInterface = "org.mpris.MediaPlayer2.Player";
} // namespace

TEST (MprisCommands, FollowTheStartButtonRuleAndNeverRestartASession)
{
    for (const auto& c : commandCases)
        EXPECT_EQ (MprisService::commandFor (c.method, c.status, c.hasDevice), c.command)
            << "method " << (int) c.method << ", status " << c.status << ", device " << c.hasDevice;
}

// The service on a private session bus, driven as a desktop player control would drive it.
class MprisServiceOnBus : public testing_support::GuiFixture
{
protected:
    // The order matters: the daemon must run and its address be in the environment before the
    // service starts, because the host handed to the service carries no address.
    void SetUp() override
    {
        juce::ChildProcess daemon;
        // With --fork the launched process ends once the daemon is running, so reading its output
        // to the end returns. The two print options write the address and the process id to
        // standard output, one line each. The process id is kept because the daemon outlives the
        // child that started it.
        ASSERT_TRUE (daemon.start ("dbus-daemon --session --fork --print-address=1 --print-pid=1"));
        const auto lines = juce::StringArray::fromLines (daemon.readAllProcessOutput().trim());
        ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
        address = lines[0].toStdString();
        daemonPid = lines[1].getIntValue();
        ASSERT_GT (daemonPid, 0);

        const char* previous = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
        // Keeps an unset variable apart from an empty one, so that TearDown can unset it again
        // instead of leaving it empty.
        hadAddress = previous != nullptr;
        previousAddress = hadAddress ? previous : "";
        setenv ("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

        // No icon is found unless a test installs one.
        for (const auto* name : { "XDG_DATA_HOME", "XDG_DATA_DIRS" })
        {
            // The newline is the default for an unset variable and serves TearDown as the mark for
            // one. The values are stored in the order of the names here, which TearDown's own list
            // must match.
            previousData.push_back (juce::SystemStats::getEnvironmentVariable (name, "\n"));
            setenv (name, "/nonexistent-serovin-data", 1);
        }

        startService();

        // The proxy has a connection of its own, and its signals arrive on that connection's
        // thread. That is why the handler below takes the lock before it touches the lists.
        player = sdbus::createProxy (sdbus::createSessionBusConnectionWithAddress (address), busName, objectPath);
        player->uponSignal ("PropertiesChanged").onInterface ("org.freedesktop.DBus.Properties")
            .call ([this] (const std::string& interface, const std::map<std::string, sdbus::Variant>& changed,
                           const std::vector<std::string>&)
            {
                const std::lock_guard<std::mutex> lock (changesMutex);
                if (interface != playerInterface)
                    return;
                if (changed.count ("PlaybackStatus") != 0)
                    statusChanges.push_back (changed.at ("PlaybackStatus").get<std::string>());
                // One entry is added per property named in a signal, so the same name in two
                // signals counts twice.
                for (const auto& [name, value] : changed)
                    announced.push_back (name);
            });
        player->finishRegistration();

        // Waits up to about two seconds, 100 turns of 20 ms, and pumps in between so that the
        // service's timer and posted work can run.
        for (int attempt = 0; attempt < 100 && ! serviceAnswers(); ++attempt)
            pump (20);
        ASSERT_TRUE (serviceAnswers()) << "the service did not appear on the bus";
    }

    // The service as the program runs it: the screen's 20 Hz timer brings it the news.
    void startService()
    {
        // Stopped first because a test may call this a second time to replace the service.
        ticks.stopTimer();
        service = std::make_unique<MprisService> (MprisService::Host {
            engine, [this] { return hasDevice; }, [this] { ++raised; }, [this] { ++quitRequests; },
            [this] (double amount) { volumeRequests.push_back (amount); } });
        // A test may drop the service while the timer is still running, so the tick checks for it.
        ticks.onTick = [this] { if (service != nullptr) service->update(); };
        ticks.startTimerHz (20);
    }

    void TearDown() override
    {
        // The ticks stop before the service goes, and the proxy and the service leave the bus
        // before the daemon is ended.
        ticks.stopTimer();
        player = nullptr;
        service = nullptr;
        const char* const dataNames[] = { "XDG_DATA_HOME", "XDG_DATA_DIRS" };
        // GoogleTest calls TearDown even when SetUp stopped at a failed assertion, so the loop
        // covers just the values that were saved.
        for (size_t i = 0; i < previousData.size(); ++i)
            previousData[i] == "\n" ? unsetenv (dataNames[i]) : setenv (dataNames[i], previousData[i].toRawUTF8(), 1);
        if (hadAddress)
            setenv ("DBUS_SESSION_BUS_ADDRESS", previousAddress.c_str(), 1);
        else
            unsetenv ("DBUS_SESSION_BUS_ADDRESS");
        if (daemonPid > 0)
            kill (daemonPid, SIGTERM);
    }

    bool serviceAnswers()
    {
        // Until the service owns its bus name, reading a property throws; here that means "not
        // yet" and not a failure.
        try
        {
            return property (rootInterface, "Identity").get<std::string>().size() > 0;
        }
        catch (const sdbus::Error&)
        {
            return false;
        }
    }

    sdbus::Variant property (const char* interface, const char* name)
    {
        // The read blocks the test's thread, which also runs the message loop when pumped. The
        // service therefore has to answer without the help of the message thread.
        return player->getProperty (name).onInterface (interface);
    }

    // Calls a method and lets the message thread carry out what it posted.
    void call (const char* interface, const char* name)
    {
        player->callMethod (name).onInterface (interface);
        pump (30);
    }

    std::vector<std::string> changesSeen()
    {
        // The list is copied under the lock, as the signal thread may add to it while a test
        // compares.
        const std::lock_guard<std::mutex> lock (changesMutex);
        return statusChanges;
    }

    // How many announcements named the property, waiting a little for at least `atLeast`.
    int announcementsOf (const std::string& name, int atLeast = 1)
    {
        // Looks up to 50 times, 20 ms apart, so about a second at most. The count runs from the
        // start of the test and may exceed `atLeast`, which lets an exact comparison catch an
        // extra announcement. With 0 it returns after the first look.
        int count = 0;
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            {
                // The inner block gives the lock back before the pump; otherwise the signal
                // handler could not add the entry being waited for.
                const std::lock_guard<std::mutex> lock (changesMutex);
                count = (int) std::count (announced.begin(), announced.end(), name);
            }
            if (count >= atLeast)
                break;
            pump (20);
        }
        return count;
    }

    std::map<std::string, sdbus::Variant> metadata()
    {
        return property (playerInterface, "Metadata").get<std::map<std::string, sdbus::Variant>>();
    }

    static std::string trackOf (const std::map<std::string, sdbus::Variant>& m)
    {
        // Read as an object path, the type MPRIS gives a track id; a plain string in its place
        // would throw.
        return m.at ("mpris:trackid").get<sdbus::ObjectPath>();
    }

    struct Ticks : juce::Timer
    {
        std::function<void()> onTick;
        // An empty function would throw here, so onTick must be set before the timer starts, as
        // startService() does.
        void timerCallback() override { onTick(); }
    };

    // Declared before the service, which refers to it, so that it is destroyed after it.
    SerovinEngine engine;
    bool hasDevice = true;
    int raised = 0;
    int quitRequests = 0;
    std::string address;
    int daemonPid = 0;
    bool hadAddress = false;
    std::string previousAddress;
    std::unique_ptr<MprisService> service;
    // The signal handler uses the mutex and the lists declared further down, which are destroyed
    // before this member. TearDown therefore drops the proxy itself, while they still exist.
    std::unique_ptr<sdbus::IProxy> player;
    std::vector<double> volumeRequests;
    std::vector<juce::String> previousData;
    Ticks ticks;
    std::mutex changesMutex;
    std::vector<std::string> statusChanges;
    std::vector<std::string> announced;
};

TEST_F (MprisServiceOnBus, IdentifiesTheProgramAndWhatItCanDo)
{
    EXPECT_EQ (property (rootInterface, "Identity").get<std::string>(), "Tessel Serovin");
    // MPRIS wants the name of the desktop file without its ending. The icon tests look for files
    // under the same id.
    EXPECT_EQ (property (rootInterface, "DesktopEntry").get<std::string>(), "org.tesselserovin.TesselSerovin");
    for (const auto* name : { "CanRaise", "CanQuit" })
        EXPECT_TRUE (property (rootInterface, name).get<bool>()) << name;
    for (const auto* name : { "CanPlay", "CanPause", "CanControl" })
        EXPECT_TRUE (property (playerInterface, name).get<bool>()) << name;
    for (const auto* name : { "CanGoNext", "CanGoPrevious", "CanSeek" })
        EXPECT_FALSE (property (playerInterface, name).get<bool>()) << name;
}

TEST_F (MprisServiceOnBus, PostsCommandsThroughTheControlBlockOnTheMessageThread)
{
    call (playerInterface, "Play");
    EXPECT_EQ (engine.command.load(), 1);

    // A command stays in the engine until the test clears it, so a 0 after the three calls below
    // shows that none of them posted one.
    engine.command = 0;
    engine.status = 2;
    call (playerInterface, "Play");
    call (playerInterface, "PlayPause");
    call (playerInterface, "Stop");
    EXPECT_EQ (engine.command.load(), 0) << "a fading session is left alone";

    engine.status = 1;
    call (playerInterface, "Play");
    EXPECT_EQ (engine.command.load(), 0) << "Play restarted a running session";
    call (playerInterface, "Pause");
    EXPECT_EQ (engine.command.load(), 2);

    engine.command = 0;
    engine.status = 0;
    // With a device, status 0 would give 1 here, so the missing device alone accounts for the 0.
    hasDevice = false;
    call (playerInterface, "PlayPause");
    EXPECT_EQ (engine.command.load(), 0) << "started without an audio device";
}

TEST_F (MprisServiceOnBus, ReportsAndAnnouncesThePlaybackStatus)
{
    EXPECT_EQ (property (playerInterface, "PlaybackStatus").get<std::string>(), "Stopped");
    engine.status = 1;
    EXPECT_EQ (property (playerInterface, "PlaybackStatus").get<std::string>(), "Playing");

    engine.status = 2; // fading is still playing: no announcement
    // No pump runs between setting status 1 and 2, so the first tick already meets a fading
    // session and must still announce "Playing". 200 ms leaves room for about four ticks, enough
    // for a wrong extra announcement to show up in the exact list below.
    pump (200);
    engine.status = 3;
    for (int attempt = 0; attempt < 50 && changesSeen().size() < 2; ++attempt)
        pump (20);
    EXPECT_EQ (changesSeen(), (std::vector<std::string> { "Playing", "Stopped" }));
}

TEST_F (MprisServiceOnBus, ThePositionIsTheSessionsElapsedTimeInMicroseconds)
{
    engine.status = 1;
    // 83.25 s times 1,000,000 is 83,250,000. Both times are exact in binary, so no rounding enters
    // the comparison.
    for (const auto& [elapsed, microseconds] : { std::pair { 83.25, int64_t { 83250000 } }, { 0.5, int64_t { 500000 } } })
    {
        engine.elapsedSeconds = elapsed;
        EXPECT_EQ (property (playerInterface, "Position").get<int64_t>(), microseconds) << elapsed << " s";
    }
}

TEST_F (MprisServiceOnBus, RaisesAndQuitsThroughTheHost)
{
    call (rootInterface, "Raise");
    EXPECT_EQ (raised, 1);
    EXPECT_EQ (quitRequests, 0);
    call (rootInterface, "Quit");
    EXPECT_EQ (quitRequests, 1);
}

TEST_F (MprisServiceOnBus, DropsRequestsThatArriveAfterItsEnd)
{
    // Called directly and not through call(), which would pump: what the request posted must still
    // be waiting when the service is destroyed, and the pump afterwards is its chance to run.
    player->callMethod ("Play").onInterface (playerInterface);
    service = nullptr;
    pump (30);
    EXPECT_EQ (engine.command.load(), 0);
}

TEST_F (MprisServiceOnBus, ShowsTheChosenSoundAndLengthAsTheTrack)
{
    struct Case
    {
        int sound, minutes;
        const char* title;
        int64_t lengthMicroseconds; // 0: no length given
    };
    // A length is minutes times 60,000,000, so 10 gives 600,000,000. With 0 minutes the entry has
    // to be absent, not zero.
    const Case cases[] = { { 0, 10, "Still water", 600000000 }, { 1, 20, "Warm light", 1200000000 },
                           { 2, 30, "Night sky", 1800000000 },  { 2, 0, "Night sky", 0 } };
    for (const auto& c : cases)
    {
        engine.sound = c.sound;
        engine.minutes = c.minutes;
        const auto m = metadata();
        EXPECT_EQ (m.at ("xesam:title").get<std::string>(), c.title);
        EXPECT_EQ (m.at ("xesam:artist").get<std::vector<std::string>>(), std::vector<std::string> { "Tessel Serovin" });
        // The -1 stands for a missing entry, so a lost length fails the comparison instead of
        // throwing from at().
        if (c.lengthMicroseconds > 0)
            EXPECT_EQ (m.count ("mpris:length") == 1 ? m.at ("mpris:length").get<int64_t>() : -1, c.lengthMicroseconds)
                << c.minutes << " minutes";
        else
            EXPECT_EQ (m.count ("mpris:length"), 0u) << "no time limit has no length";
    }
}

TEST_F (MprisServiceOnBus, EverySessionIsANewTrack)
{
    const auto idle = trackOf (metadata());
    // A search from the back that starts at 0 can match only at the very beginning, so this tests
    // for a prefix.
    EXPECT_EQ (idle.rfind ("/org/mpris/", 0), std::string::npos) << "a real track id lies outside the reserved path";

    std::vector<std::string> tracks { idle };
    for (int session = 0; session < 2; ++session)
    {
        engine.status = 1;
        // At 20 Hz a tick comes every 50 ms, so 120 ms lets update() see each status. A status set
        // and replaced between two ticks would go unnoticed.
        pump (120);
        tracks.push_back (trackOf (metadata()));
        engine.status = 2;
        pump (120);
        EXPECT_EQ (trackOf (metadata()), tracks.back()) << "fading is still the same session";
        engine.status = 0;
        pump (120);
    }
    EXPECT_NE (tracks[1], tracks[0]);
    EXPECT_NE (tracks[2], tracks[1]);
    EXPECT_NE (tracks[2], tracks[0]);
    EXPECT_GE (announcementsOf ("Metadata", 2), 2);
}

TEST_F (MprisServiceOnBus, AnnouncesAChangeOfSoundLengthAndVolume)
{
    engine.sound = 2;
    // An exact 1 also shows that starting the service announced no metadata; the next change
    // brings the running count to 2.
    EXPECT_EQ (announcementsOf ("Metadata", 1), 1);
    engine.minutes = 0;
    EXPECT_EQ (announcementsOf ("Metadata", 2), 2);
    engine.volume = 0.25f;
    EXPECT_EQ (announcementsOf ("Volume", 1), 1);
    EXPECT_DOUBLE_EQ (property (playerInterface, "Volume").get<double>(), 0.25);

    // Time for about six ticks with nothing changed. The counts after it ask for 0, so they return
    // at once.
    pump (300);
    EXPECT_EQ (announcementsOf ("Metadata", 0), 2) << "announced without a change";
    EXPECT_EQ (announcementsOf ("Volume", 0), 1) << "announced without a change";
}

TEST_F (MprisServiceOnBus, ASetVolumeMovesTheControlOnTheMessageThread)
{
    const std::pair<double, double> sets[] = { { 0.3, 0.3 }, { 1.7, 1.0 }, { -0.2, 0.0 }, { 0.65, 0.65 } };
    for (const auto& [sent, moved] : sets)
    {
        player->setProperty ("Volume").onInterface (playerInterface).toValue (sent);
        pump (30);
        // The comparison with a list of one also checks that a set leads to a single request; the
        // list is emptied for the next value.
        EXPECT_EQ (volumeRequests, std::vector<double> { moved }) << "sent " << sent << ": out of range is held at the bounds";
        volumeRequests.clear();
    }
    // NaN is neither below 0 nor above 1, so comparing with the bounds does not catch it.
    player->setProperty ("Volume").onInterface (playerInterface).toValue (std::nan (""));
    pump (30);
    EXPECT_TRUE (volumeRequests.empty()) << "NaN is ignored";
}

// The desktop can send sets far faster than a control can follow: the message thread carries
// out the latest, never a backlog of them.
TEST_F (MprisServiceOnBus, AFloodOfVolumeSetsLeavesTheMessageThreadOneToCarryOut)
{
    // Nothing pumps during this loop, so all 2000 sets arrive before the message thread can act on
    // the first. The last one sends 2000 / 2000.0, which is exactly 1.
    for (int i = 1; i <= 2000; ++i)
        player->setProperty ("Volume").onInterface (playerInterface).toValue (i / 2000.0);
    pump (60);
    ASSERT_FALSE (volumeRequests.empty());
    EXPECT_EQ (volumeRequests.back(), 1.0) << "the last set is the one that holds";
    EXPECT_LE (volumeRequests.size(), 3u) << "the message thread was handed a backlog";
}

TEST (MprisArt, TheInstalledIconIsTheTracksArt)
{
    const auto data = testing_support::uniqueTemporaryFolder ("serovin-data");
    const auto icon = data.getChildFile ("icons/hicolor/256x256/apps/org.tesselserovin.TesselSerovin.png");
    ASSERT_TRUE (icon.getParentDirectory().createDirectory());
    ASSERT_TRUE (icon.replaceWithText ("png"));
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto previousDirs = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_DIRS", {});
    // Points at a folder that does not exist, so the icon found next can only come from
    // XDG_DATA_HOME. Further down the roles are swapped, with the right folder second in a list
    // separated by colons.
    setenv ("XDG_DATA_DIRS", data.getChildFile ("nothing-here").getFullPathName().toRawUTF8(), 1);

    setenv ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (AppIcon::findInstalled(), icon);
    EXPECT_EQ (juce::URL (AppIcon::findInstalled()).toString (false), "file://" + icon.getFullPathName());

    setenv ("XDG_DATA_HOME", data.getChildFile ("empty").getFullPathName().toRawUTF8(), 1);
    EXPECT_FALSE (AppIcon::findInstalled().existsAsFile());
    setenv ("XDG_DATA_DIRS", ("/nowhere:" + data.getFullPathName()).toRawUTF8(), 1);
    EXPECT_EQ (AppIcon::findInstalled(), icon) << "every data folder is searched";

    // An unset variable was read as empty, and the XDG rules treat the two alike, so empty is put
    // back as unset.
    previousHome.isEmpty() ? unsetenv ("XDG_DATA_HOME") : setenv ("XDG_DATA_HOME", previousHome.toRawUTF8(), 1);
    previousDirs.isEmpty() ? unsetenv ("XDG_DATA_DIRS") : setenv ("XDG_DATA_DIRS", previousDirs.toRawUTF8(), 1);
    data.deleteRecursively();
}

TEST_F (MprisServiceOnBus, TheArtIsGivenOnlyWhenTheIconIsFound)
{
    // SetUp pointed both data variables at a folder that does not exist.
    EXPECT_EQ (metadata().count ("mpris:artUrl"), 0u) << "no icon is installed here";

    const auto data = testing_support::uniqueTemporaryFolder ("serovin-data");
    const auto icon = data.getChildFile ("icons/hicolor/scalable/apps/org.tesselserovin.TesselSerovin.svg");
    ASSERT_TRUE (icon.getParentDirectory().createDirectory());
    ASSERT_TRUE (icon.replaceWithText ("<svg/>"));
    setenv ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
    // The old service ends before the new one starts, since both use the same bus name. The proxy
    // addresses that name and so reaches the new service without being rebuilt. TearDown restores
    // the changed variable.
    service = nullptr;
    startService();
    for (int attempt = 0; attempt < 100 && ! serviceAnswers(); ++attempt)
        pump (20);
    const auto m = metadata();
    // Removed before the assertions, because a failed ASSERT would leave the test and the folder
    // behind.
    data.deleteRecursively();

    ASSERT_EQ (m.count ("mpris:artUrl"), 1u);
    EXPECT_EQ (m.at ("mpris:artUrl").get<std::string>(), "file://" + icon.getFullPathName().toStdString());
}

// A notification server of the desktop, on the same private bus; it may be slow to answer.
class NotificationsOnBus : public MprisServiceOnBus
{
protected:
    void SetUp() override
    {
        MprisServiceOnBus::SetUp();
        // A failed assertion in the base SetUp returns only from that function, so it has to be
        // asked for here; without a daemon there is no address to connect to.
        if (HasFatalFailure())
            return;
        serverConnection = sdbus::createSessionBusConnectionWithAddress (address);
        serverConnection->requestName ("org.freedesktop.Notifications");
        server = sdbus::createObject (*serverConnection, "/org/freedesktop/Notifications");
        server->registerMethod ("Notify").onInterface ("org.freedesktop.Notifications")
            .implementedAs ([this] (const std::string& app, uint32_t, const std::string&, const std::string& summary,
                                    const std::string& body, const std::vector<std::string>&,
                                    const std::map<std::string, sdbus::Variant>&, int32_t)
            {
                // Sleeps before taking the lock, so a test can look at the notes during the delay.
                std::this_thread::sleep_for (std::chrono::milliseconds (serverDelayMs));
                const std::lock_guard<std::mutex> lock (notesMutex);
                notes.push_back (app + "|" + summary + "|" + body);
                // The reply is the note's id. The size after adding starts at 1, which keeps clear
                // of 0, a value the notification standard does not allow as an id.
                return (uint32_t) notes.size();
            });
        server->finishRegistration();
        // Started after the method is registered. Calls are handled on the connection's own
        // thread, hence the atomic delay and the lock around the notes.
        serverConnection->enterEventLoopAsync();
    }

    void TearDown() override
    {
        // The event loop ends before the object it serves is freed, and the object goes before its
        // connection. The check covers a SetUp that returned early.
        if (serverConnection != nullptr)
            serverConnection->leaveEventLoop();
        server = nullptr;
        serverConnection = nullptr;
        MprisServiceOnBus::TearDown();
    }

    std::vector<std::string> notesSeen (size_t atLeast)
    {
        // Waits up to about three seconds, 150 turns of 20 ms, which leaves room for the server
        // delay of 1500 ms used below.
        for (int attempt = 0; attempt < 150; ++attempt)
        {
            {
                const std::lock_guard<std::mutex> lock (notesMutex);
                if (notes.size() >= atLeast)
                    break;
            }
            pump (20);
        }
        const std::lock_guard<std::mutex> lock (notesMutex);
        return notes;
    }

    std::atomic<int> serverDelayMs { 0 };
    std::unique_ptr<sdbus::IConnection> serverConnection;
    std::unique_ptr<sdbus::IObject> server;
    std::mutex notesMutex;
    std::vector<std::string> notes;
};

TEST_F (NotificationsOnBus, ANoteReachesTheDesktopsNotifications)
{
    service->notify ("Your session is complete", "Night sky");
    EXPECT_EQ (notesSeen (1), (std::vector<std::string> { "Tessel Serovin|Your session is complete|Night sky" }));
}

TEST_F (NotificationsOnBus, ASlowNotificationServerHoldsUpNeitherTheCallerNorThePlayer)
{
    serverDelayMs = 1500;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    service->notify ("Your session is complete", "Still water");
    const auto returnedAfter = juce::Time::getMillisecondCounterHiRes() - start;
    // Gives the note time to reach the server, so that the player is asked while the server is
    // still sleeping.
    pump (100);

    const auto asked = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (property (playerInterface, "PlaybackStatus").get<std::string>(), "Stopped");
    const auto answeredAfter = juce::Time::getMillisecondCounterHiRes() - asked;

    // Both limits lie well under the 1500 ms delay, so a caller or a player that waited for the
    // server would miss them. The last check shows that the note still arrives.
    EXPECT_LT (returnedAfter, 50.0);
    EXPECT_LT (answeredAfter, 500.0) << "the player waited for the notification server";
    EXPECT_EQ (notesSeen (1).size(), 1u);
}
