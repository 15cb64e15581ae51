/*
 * Offers the session to the desktop's media controls over the session bus, on a thread of its own.
 * serve registers the methods and properties, then alternates between answering requests and
 * looking for a status change to announce. Requests cross to the message thread through post,
 * where perform turns them into a window action, a quit or, by way of commandFor, an engine
 * command; property getters answer on the bus thread from values loaded from the engine. The
 * destructor sets stopping, wakes the thread and joins it.
 */
#include "app/MprisService.h"

#include "engine/SerovinEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <sdbus-c++/sdbus-c++.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace
{
// MPRIS fixes the object path, both interface names and the prefix of the bus name; media controls
// find players by that prefix.
const char* const busName = "org.mpris.MediaPlayer2.TesselSerovin";
const char* const objectPath = "/org/mpris/MediaPlayer2";
const char* const rootInterface = "org.mpris.MediaPlayer2";
const char* const playerInterface = "org.mpris.MediaPlayer2.Player";
const char* const identity = "Tessel Serovin";
const char* const desktopEntry = "org.tesselserovin.TesselSerovin";

// How often the bus thread looks at the engine's status to announce a change; the screen
// looks as often.
constexpr int statusPollMilliseconds = 50;

// Shutdown waits for the bus thread, and the thread may be in its one blocking call, the
// name request; a bus that does not answer must not hold up quitting for long.
constexpr std::chrono::milliseconds callTimeout { 1000 };

using Status = SerovinEngine::Status;
using Command = SerovinEngine::Command;

// A fading session counts as playing, so clients see Playing until the fade is over.
bool isPlaying (int status) { return status == Status::playing || status == Status::fading; }
} // namespace

int MprisService::commandFor (Method method, int status, bool hasDevice) noexcept
{
    switch (method)
    {
        // While fading, Play gives none here, and Pause and Stop do so below, so none of them
        // disturbs the fade.
        case Method::play:      return ! isPlaying (status) && hasDevice ? Command::start : Command::none;
        // There is no paused state; Pause ends the session as Stop does.
        case Method::pause:
        case Method::stop:      return status == Status::playing ? Command::stop : Command::none;
        case Method::playPause: return SerovinEngine::startButtonCommand (status, hasDevice);
        case Method::raise:
        case Method::quit:      break;
    }
    return Command::none;
}

// serve uses other members as soon as busThread starts, and members are initialised in the order
// the class declares them, so busThread has to be declared after all that serve reads.
MprisService::MprisService (Host hostToServe)
    : host (std::make_shared<Host> (std::move (hostToServe))),
      engine (host->engine),
      wakeFd (eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK)),
      busThread ([this] { serve(); })
{
}

MprisService::~MprisService()
{
    // Should the wake-up fail, the thread still sees the flag at its next status look.
    stopping = true;
    const uint64_t one = 1;
    const auto written = write (wakeFd, &one, sizeof (one));
    juce::ignoreUnused (written);
    // Joined before the descriptor is closed, since the thread polls it until it leaves serve.
    busThread.join();
    if (wakeFd >= 0)
        close (wakeFd);
}

void MprisService::post (Method method)
{
    // The bus thread only queues the request. The weak pointer lets a message that is delivered
    // after the service is gone find no host and do nothing.
    juce::MessageManager::callAsync ([weakHost = std::weak_ptr<Host> (host), method]
    {
        if (auto target = weakHost.lock())
            perform (*target, method);
    });
}

void MprisService::perform (Host& target, Method method)
{
    switch (method)
    {
        case Method::raise: target.raise(); return;
        case Method::quit:  target.quit(); return;
        case Method::play:
        case Method::pause:
        case Method::stop:
        case Method::playPause:
            if (const auto command = commandFor (method, target.engine.status.load(), target.hasDevice()))
                target.engine.command.store (command);
            return;
    }
}

void MprisService::serve()
{
    // The library reports a missing bus, a taken name or a lost connection by throwing;
    // each of them only ends the service, the program goes on without it.
    try
    {
        auto connection = sdbus::createSessionBusConnection();
        // Set before the name request so that the limit covers it.
        connection->setMethodCallTimeout (callTimeout);
        connection->requestName (busName);
        auto object = sdbus::createObject (*connection, objectPath);

        const auto method = [&] (const char* name, const char* interface, Method request)
        {
            object->registerMethod (name).onInterface (interface).implementedAs ([this, request] { post (request); });
        };
        const auto nothing = [&] (const char* name)
        {
            // Answered but without effect, so a client that calls one of these gets a reply
            // instead of an unknown method error.
            object->registerMethod (name).onInterface (playerInterface).implementedAs ([] {});
        };
        const auto flag = [&] (const char* name, const char* interface, bool value)
        {
            object->registerProperty (name).onInterface (interface).withGetter ([value] { return value; });
        };
        const auto text = [&] (const char* name, const char* interface, std::string value)
        {
            object->registerProperty (name).onInterface (interface).withGetter ([value] { return value; });
        };
        const auto noTypes = [&] (const char* name)
        {
            object->registerProperty (name).onInterface (rootInterface).withGetter ([] { return std::vector<std::string>(); });
        };
        const auto rate = [&] (const char* name)
        {
            object->registerProperty (name).onInterface (playerInterface).withGetter ([] { return 1.0; });
        };

        method ("Raise", rootInterface, Method::raise);
        method ("Quit", rootInterface, Method::quit);
        flag ("CanRaise", rootInterface, true);
        flag ("CanQuit", rootInterface, true);
        flag ("HasTrackList", rootInterface, false);
        text ("Identity", rootInterface, identity);
        text ("DesktopEntry", rootInterface, desktopEntry);
        noTypes ("SupportedUriSchemes");
        noTypes ("SupportedMimeTypes");

        // A session is one endless piece: there is nothing to skip to, seek in or open.
        method ("Play", playerInterface, Method::play);
        method ("Pause", playerInterface, Method::pause);
        method ("Stop", playerInterface, Method::stop);
        method ("PlayPause", playerInterface, Method::playPause);
        nothing ("Next");
        nothing ("Previous");
        object->registerMethod ("Seek").onInterface (playerInterface).withInputParamNames ("Offset")
            .implementedAs ([] (int64_t) {});
        object->registerMethod ("SetPosition").onInterface (playerInterface).withInputParamNames ("TrackId", "Position")
            .implementedAs ([] (sdbus::ObjectPath, int64_t) {});
        object->registerMethod ("OpenUri").onInterface (playerInterface).withInputParamNames ("Uri")
            .implementedAs ([] (std::string) {});
        object->registerSignal ("Seeked").onInterface (playerInterface).withParameters<int64_t> ("Position");

        object->registerProperty ("PlaybackStatus").onInterface (playerInterface)
            .withGetter ([this] { return std::string (isPlaying (engine.status.load()) ? "Playing" : "Stopped"); });
        object->registerProperty ("Metadata").onInterface (playerInterface).withGetter ([]
        {
            return std::map<std::string, sdbus::Variant> {
                { "mpris:trackid", sdbus::Variant (sdbus::ObjectPath ("/org/mpris/MediaPlayer2/TrackList/NoTrack")) } };
        });
        object->registerProperty ("Volume").onInterface (playerInterface)
            .withGetter ([this] { return (double) engine.volume.load(); });
        // MPRIS counts in microseconds: 12.5 seconds becomes 12500000.
        object->registerProperty ("Position").onInterface (playerInterface)
            .withGetter ([this] { return (int64_t) (engine.elapsedSeconds.load() * 1.0e6); });
        rate ("Rate");
        rate ("MinimumRate");
        rate ("MaximumRate");
        flag ("CanGoNext", playerInterface, false);
        flag ("CanGoPrevious", playerInterface, false);
        flag ("CanPlay", playerInterface, true);
        flag ("CanPause", playerInterface, true);
        flag ("CanSeek", playerInterface, false);
        flag ("CanControl", playerInterface, true);
        // Publishes what was registered above, so each registration has to come before it.
        object->finishRegistration();

        auto announced = isPlaying (engine.status.load());
        while (! stopping)
        {
            // Empties the queue before sleeping; the flag is looked at between requests so that a
            // busy bus cannot hold up shutdown.
            while (connection->processPendingRequest())
                if (stopping)
                    return;

            // Playing to fading changes nothing for clients and sends no signal; fading to idle or
            // complete sends one.
            if (const auto playing = isPlaying (engine.status.load()); playing != announced)
            {
                announced = playing;
                object->emitPropertiesChangedSignal (playerInterface, { "PlaybackStatus" });
            }

            const auto bus = connection->getEventLoopPollData();
            auto timeout = statusPollMilliseconds;
            // The library's wait is in microseconds and is rounded up: 1200 gives 2 ms, and 80000
            // gives 80, which the 50 ms limit cuts down. Rounded down, 400 would become 0 and the
            // loop would spin until the time was due.
            if (const auto untilDue = bus.getRelativeTimeout())
                timeout = (int) std::min<int64_t> (timeout, (untilDue->count() + 999) / 1000);
            pollfd waitFor[] = { { bus.fd, bus.events, 0 }, { wakeFd, POLLIN, 0 } };
            // The result is not needed: whatever ended the wait, the loop checks the flag, the
            // queue and the status again. poll skips a negative descriptor, so without wakeFd the
            // timeout alone bounds the delay.
            poll (waitFor, 2, timeout);
        }
    }
    catch (const sdbus::Error&)
    {
    }
}
