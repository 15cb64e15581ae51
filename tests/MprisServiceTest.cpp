#include "app/MprisService.h"
#include "engine/SerovinEngine.h"
#include "support/GuiFixture.h"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <csignal>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace
{
using Method = MprisService::Method;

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
    void SetUp() override
    {
        juce::ChildProcess daemon;
        ASSERT_TRUE (daemon.start ("dbus-daemon --session --fork --print-address=1 --print-pid=1"));
        const auto lines = juce::StringArray::fromLines (daemon.readAllProcessOutput().trim());
        ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
        address = lines[0].toStdString();
        daemonPid = lines[1].getIntValue();
        ASSERT_GT (daemonPid, 0);

        const char* previous = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
        hadAddress = previous != nullptr;
        previousAddress = hadAddress ? previous : "";
        setenv ("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

        service = std::make_unique<MprisService> (MprisService::Host {
            engine, [this] { return hasDevice; }, [this] { ++raised; }, [this] { ++quitRequests; } });

        player = sdbus::createProxy (sdbus::createSessionBusConnectionWithAddress (address), busName, objectPath);
        player->uponSignal ("PropertiesChanged").onInterface ("org.freedesktop.DBus.Properties")
            .call ([this] (const std::string& interface, const std::map<std::string, sdbus::Variant>& changed,
                           const std::vector<std::string>&)
            {
                const std::lock_guard<std::mutex> lock (changesMutex);
                if (interface == playerInterface && changed.count ("PlaybackStatus") != 0)
                    statusChanges.push_back (changed.at ("PlaybackStatus").get<std::string>());
            });
        player->finishRegistration();

        for (int attempt = 0; attempt < 100 && ! serviceAnswers(); ++attempt)
            pump (20);
        ASSERT_TRUE (serviceAnswers()) << "the service did not appear on the bus";
    }

    void TearDown() override
    {
        player = nullptr;
        service = nullptr;
        if (hadAddress)
            setenv ("DBUS_SESSION_BUS_ADDRESS", previousAddress.c_str(), 1);
        else
            unsetenv ("DBUS_SESSION_BUS_ADDRESS");
        if (daemonPid > 0)
            kill (daemonPid, SIGTERM);
    }

    bool serviceAnswers()
    {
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
        const std::lock_guard<std::mutex> lock (changesMutex);
        return statusChanges;
    }

    SerovinEngine engine;
    bool hasDevice = true;
    int raised = 0;
    int quitRequests = 0;
    std::string address;
    int daemonPid = 0;
    bool hadAddress = false;
    std::string previousAddress;
    std::unique_ptr<MprisService> service;
    std::unique_ptr<sdbus::IProxy> player;
    std::mutex changesMutex;
    std::vector<std::string> statusChanges;
};

TEST_F (MprisServiceOnBus, IdentifiesTheProgramAndWhatItCanDo)
{
    EXPECT_EQ (property (rootInterface, "Identity").get<std::string>(), "Tessel Serovin");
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
    pump (200);
    engine.status = 3;
    for (int attempt = 0; attempt < 50 && changesSeen().size() < 2; ++attempt)
        pump (20);
    EXPECT_EQ (changesSeen(), (std::vector<std::string> { "Playing", "Stopped" }));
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
    player->callMethod ("Play").onInterface (playerInterface);
    service = nullptr;
    pump (30);
    EXPECT_EQ (engine.command.load(), 0);
}
