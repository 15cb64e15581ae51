#pragma once

#include "platform/linux/BusThread.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class SerovinEngine;

namespace sdbus
{
class IConnection;
class IObject;
class IProxy;
} // namespace sdbus

// Media keys and the desktop's player controls: the standard media-player interface
// (MPRIS) on the session bus, and the desktop's notifications. The bus is served on a thread
// of its own, so a slow or missing bus never holds up the window, and the program runs as
// usual without one. That thread reads the engine's control block and nothing else; every
// request is carried out on the message thread, where the screen's rules are applied.
//
// The thread sleeps until the bus has a request or the message thread has news: the screen's
// regular look at the engine calls `update`, which wakes it only when something shown changed.
class MprisService
{
public:
    enum class Method { play, pause, stop, playPause, raise, quit };

    // The engine command that a method posts (`SerovinEngine::Command`). Play never
    // restarts a session that plays or fades; Pause and Stop stop one that plays; PlayPause
    // is the start button: stop while playing, start unless fading, and nothing at all
    // without an audio device.
    static int commandFor (Method method, int status, bool hasDevice) noexcept;

    // What the service acts on, used on the message thread only.
    struct Host
    {
        SerovinEngine& engine;
        std::function<bool()> hasDevice;
        std::function<void()> raise;
        std::function<void()> quit;
        // Moves the volume control to an amount of 0..1, as the user would.
        std::function<void (double amount)> setVolume;
    };

    explicit MprisService (Host host);

    // On the message thread, as often as the screen looks at the engine: counts the sessions
    // and has the player's changes announced.
    void update();

    // Shows a desktop notification when there is a session bus; never waits for it.
    void notify (const juce::String& summary, const juce::String& body);

private:
    // What the player shows; a change in any field is announced.
    struct Shown
    {
        int32_t status = 0, sound = 0, minutes = 0;
        float volume = 0.0f;
        uint32_t session = 0;
    };

    struct Notice
    {
        std::string summary, body;
    };

    // The bus thread: the player's registration, then a loop that answers requests, announces
    // changes and sends notices until the service stops.
    void serve();
    void registerRoot (sdbus::IObject& object);
    void registerPlayer (sdbus::IObject& object);
    void registerMetadata (sdbus::IObject& object);
    void addRequest (sdbus::IObject& object, const char* name, const char* interface, Method request);
    void announceChanges (sdbus::IObject& object, Shown& announced);
    void sendPendingNotice (sdbus::IProxy& notifications);
    void waitForNews (sdbus::IConnection& connection);
    void post (Method method);
    void requestVolume (double amount);
    Shown current() const;
    static void perform (Host& host, Method method);

    std::shared_ptr<Host> host;
    SerovinEngine& engine;
    std::atomic<uint32_t> session { 0 };
    std::atomic<double> requestedVolume { 0.0 };
    std::atomic<bool> volumePosted { false };
    Shown seen;
    std::mutex noticeMutex;
    std::optional<Notice> pendingNotice;
    // Last, so that its thread ends before anything it uses goes.
    BusThread busThread;
};
