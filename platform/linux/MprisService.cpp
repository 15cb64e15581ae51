#include "platform/linux/MprisService.h"

#include "desktop/AppIcon.h"
#include "engine/SerovinEngine.h"
#include "engine/SessionSound.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <sdbus-c++/sdbus-c++.h>

#include <ProjectInfo.h>

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace
{
const std::string busName = std::string ("org.mpris.MediaPlayer2.") + ProjectInfo::mprisName;
const char* const objectPath = "/org/mpris/MediaPlayer2";
const char* const rootInterface = "org.mpris.MediaPlayer2";
const char* const playerInterface = "org.mpris.MediaPlayer2.Player";
const char* const identity = ProjectInfo::name;
const char* const desktopEntry = ProjectInfo::appId;

const std::string trackPrefix = std::string (ProjectInfo::appPath) + "/Session";

// Shutdown waits for the bus thread, and the thread may be in its one blocking call, the
// name request; a bus that does not answer must not hold up quitting for long.
constexpr std::chrono::milliseconds callTimeout { 1000 };

using Status = SerovinEngine::Status;
using Command = SerovinEngine::Command;

bool isPlaying (int status) { return status == Status::playing || status == Status::fading; }
} // namespace

MprisService::MprisService (Host hostToServe)
    : host (std::make_shared<Host> (std::move (hostToServe))),
      engine (host->engine),
      seen (current())
{
    busThread.start ([this] { serve(); }, "the media keys and the desktop's player controls are");
}

MprisService::Shown MprisService::current() const
{
    return { engine.status.load(), engine.sound.load(), engine.minutes.load(), engine.volume.load(), session.load(),
             deviceRuns.load() };
}

const char* MprisService::playbackStatus (const Shown& shown)
{
    if (! isPlaying (shown.status))
        return "Stopped";
    return shown.deviceRuns ? "Playing" : "Paused";
}

void MprisService::update()
{
    deviceRuns = host->hasDevice();
    auto now = current();
    if (now.status == Status::playing && seen.status != Status::playing)
        now.session = session.fetch_add (1) + 1;

    if (now.status != seen.status || now.sound != seen.sound || now.minutes != seen.minutes
        || now.volume != seen.volume || now.session != seen.session || now.deviceRuns != seen.deviceRuns)
    {
        seen = now;
        busThread.wake();
    }
}

void MprisService::notify (const juce::String& summary, const juce::String& body)
{
    {
        const std::lock_guard<std::mutex> lock (noticeMutex);
        pendingNotice = Notice { summary.toStdString(), body.toStdString() };
    }
    busThread.wake();
}

void MprisService::post (Method method)
{
    juce::MessageManager::callAsync ([weakHost = std::weak_ptr<Host> (host), method]
    {
        if (auto target = weakHost.lock())
            perform (*target, method);
    });
}

void MprisService::requestVolume (double amount)
{
    // However many sets arrive, the message thread has at most one to carry out, the latest.
    requestedVolume = amount;
    if (volumePosted.exchange (true))
        return;
    juce::MessageManager::callAsync ([weakHost = std::weak_ptr<Host> (host), this]
    {
        auto target = weakHost.lock();
        if (target == nullptr)
            return;
        volumePosted = false;
        if (target->setVolume)
            target->setVolume (requestedVolume.load());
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

namespace
{
void addFlag (sdbus::IObject& object, const char* name, const char* interface, bool value)
{
    object.registerProperty (name).onInterface (interface).withGetter ([value] { return value; });
}

void addText (sdbus::IObject& object, const char* name, const char* interface, std::string value)
{
    object.registerProperty (name).onInterface (interface).withGetter ([value] { return value; });
}

void addNoTypes (sdbus::IObject& object, const char* name)
{
    object.registerProperty (name).onInterface (rootInterface).withGetter ([] { return std::vector<std::string>(); });
}

void addRate (sdbus::IObject& object, const char* name)
{
    object.registerProperty (name).onInterface (playerInterface).withGetter ([] { return 1.0; });
}

void addIgnored (sdbus::IObject& object, const char* name)
{
    object.registerMethod (name).onInterface (playerInterface).implementedAs ([] {});
}
} // namespace

void MprisService::serve()
{
    pthread_setname_np (pthread_self(), "Media keys");

    // The library reports a missing bus, a taken name or a lost connection by throwing;
    // each of them only ends the service, the program goes on without it.
    try
    {
        auto connection = sdbus::createSessionBusConnection();
        connection->setMethodCallTimeout (callTimeout);
        connection->requestName (busName);
        auto object = sdbus::createObject (*connection, objectPath);
        registerRoot (*object);
        registerPlayer (*object);
        object->finishRegistration();

        auto notifications = sdbus::createProxy (*connection, "org.freedesktop.Notifications",
                                                 "/org/freedesktop/Notifications");
        auto announced = current();
        while (! busThread.stopping())
        {
            while (connection->processPendingRequest())
                if (busThread.stopping())
                    return;
            announceChanges (*object, announced);
            sendPendingNotice (*notifications);
            waitForNews (*connection);
        }
    }
    catch (const sdbus::Error&)
    {
    }
}

void MprisService::addRequest (sdbus::IObject& object, const char* name, const char* interface, Method request)
{
    object.registerMethod (name).onInterface (interface).implementedAs ([this, request] { post (request); });
}

void MprisService::registerRoot (sdbus::IObject& object)
{
    addRequest (object, "Raise", rootInterface, Method::raise);
    addRequest (object, "Quit", rootInterface, Method::quit);
    addFlag (object, "CanRaise", rootInterface, true);
    addFlag (object, "CanQuit", rootInterface, true);
    addFlag (object, "HasTrackList", rootInterface, false);
    addText (object, "Identity", rootInterface, identity);
    addText (object, "DesktopEntry", rootInterface, desktopEntry);
    addNoTypes (object, "SupportedUriSchemes");
    addNoTypes (object, "SupportedMimeTypes");
}

void MprisService::registerPlayer (sdbus::IObject& object)
{
    // A session is one endless piece: there is nothing to skip to, seek in or open.
    addRequest (object, "Play", playerInterface, Method::play);
    addRequest (object, "Pause", playerInterface, Method::pause);
    addRequest (object, "Stop", playerInterface, Method::stop);
    addRequest (object, "PlayPause", playerInterface, Method::playPause);
    addIgnored (object, "Next");
    addIgnored (object, "Previous");
    object.registerMethod ("Seek").onInterface (playerInterface).withInputParamNames ("Offset")
        .implementedAs ([] (int64_t) {});
    object.registerMethod ("SetPosition").onInterface (playerInterface).withInputParamNames ("TrackId", "Position")
        .implementedAs ([] (sdbus::ObjectPath, int64_t) {});
    object.registerMethod ("OpenUri").onInterface (playerInterface).withInputParamNames ("Uri")
        .implementedAs ([] (std::string) {});
    object.registerSignal ("Seeked").onInterface (playerInterface).withParameters<int64_t> ("Position");

    object.registerProperty ("PlaybackStatus").onInterface (playerInterface)
        .withGetter ([this] { return std::string (playbackStatus (current())); });
    registerMetadata (object);
    object.registerProperty ("Volume").onInterface (playerInterface)
        .withGetter ([this] { return (double) engine.volume.load(); })
        .withSetter ([this] (const double& amount)
        {
            if (! std::isnan (amount))
                requestVolume (std::clamp (amount, 0.0, 1.0));
        });
    object.registerProperty ("Position").onInterface (playerInterface)
        .withGetter ([this] { return (int64_t) (engine.elapsedSeconds.load() * 1.0e6); });
    addRate (object, "Rate");
    addRate (object, "MinimumRate");
    addRate (object, "MaximumRate");
    addFlag (object, "CanGoNext", playerInterface, false);
    addFlag (object, "CanGoPrevious", playerInterface, false);
    addFlag (object, "CanPlay", playerInterface, true);
    addFlag (object, "CanPause", playerInterface, true);
    addFlag (object, "CanSeek", playerInterface, false);
    addFlag (object, "CanControl", playerInterface, true);
}

void MprisService::registerMetadata (sdbus::IObject& object)
{
    // A session is the track: the chosen sound is its title, the chosen length its length.
    const auto artUrl = [] {
        const auto icon = AppIcon::findInstalled();
        return icon.existsAsFile() ? juce::URL (icon).toString (false).toStdString() : std::string();
    }();
    object.registerProperty ("Metadata").onInterface (playerInterface).withGetter ([this, artUrl]
    {
        const auto shown = current();
        std::map<std::string, sdbus::Variant> metadata {
            { "mpris:trackid", sdbus::Variant (sdbus::ObjectPath (trackPrefix + ("/" + std::to_string (shown.session)))) },
            { "xesam:title", sdbus::Variant (std::string (sessionSound (shown.sound).name)) },
            { "xesam:artist", sdbus::Variant (std::vector<std::string> { identity }) } };
        if (shown.minutes > 0)
            metadata.emplace ("mpris:length", sdbus::Variant ((int64_t) shown.minutes * 60 * 1000000));
        if (! artUrl.empty())
            metadata.emplace ("mpris:artUrl", sdbus::Variant (artUrl));
        return metadata;
    });
}

void MprisService::announceChanges (sdbus::IObject& object, Shown& announced)
{
    const auto shown = current();
    std::vector<std::string> changed;
    if (std::string (playbackStatus (shown)) != playbackStatus (announced))
        changed.push_back ("PlaybackStatus");
    if (shown.sound != announced.sound || shown.minutes != announced.minutes || shown.session != announced.session)
        changed.push_back ("Metadata");
    if (shown.volume != announced.volume)
        changed.push_back ("Volume");
    announced = shown;
    if (! changed.empty())
        object.emitPropertiesChangedSignal (playerInterface, changed);
}

void MprisService::sendPendingNotice (sdbus::IProxy& notifications)
{
    std::optional<Notice> notice;
    {
        const std::lock_guard<std::mutex> lock (noticeMutex);
        notice.swap (pendingNotice);
    }
    if (notice)
        notifications.callMethod ("Notify").onInterface ("org.freedesktop.Notifications")
            .withArguments (std::string (identity), (uint32_t) 0, std::string (desktopEntry), notice->summary,
                            notice->body, std::vector<std::string>(),
                            std::map<std::string, sdbus::Variant> { { "desktop-entry", sdbus::Variant (std::string (desktopEntry)) } },
                            (int32_t) -1)
            .dontExpectReply();
}

void MprisService::waitForNews (sdbus::IConnection& connection)
{
    const auto bus = connection.getEventLoopPollData();
    pollfd waitFor[] = { { bus.fd, bus.events, 0 }, { busThread.wakeFd(), POLLIN, 0 } };
    poll (waitFor, 2, bus.getPollTimeout());
    busThread.drain();
}
