#pragma once

#include "platform/DesktopPlayer.h"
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

// Linux's desktop player: the standard media-player interface (MPRIS) on the session bus, and
// the desktop's notifications. The bus is served on a thread of its own, so a slow or missing
// bus never holds up the window, and the program runs as usual without one. That thread reads the engine's control block and nothing else; every
// request is carried out on the message thread, where the screen's rules are applied.
//
// The thread sleeps until the bus has a request or the message thread has news: the screen's
// regular look at the engine calls `update`, which wakes it only when something shown changed.
class MprisService final : public DesktopPlayer
{
public:
    explicit MprisService (Host host);

    // Announces the player's changes on the bus.
    void update() override;

    // Only when there is a session bus.
    void notify (const juce::String& summary, const juce::String& body) override;

private:
    // What the player shows; a change in any field is announced.
    struct Shown
    {
        int32_t status = 0, sound = 0, minutes = 0;
        float volume = 0.0f;
        uint32_t session = 0;
        bool deviceRuns = true;
    };

    // "Playing" only while sound flows: a session that stands still for want of its device
    // is paused, whatever the engine's status says.
    static const char* playbackStatus (const Shown& shown);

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
    std::atomic<bool> deviceRuns { true };
    std::atomic<double> requestedVolume { 0.0 };
    std::atomic<bool> volumePosted { false };
    Shown seen;
    std::mutex noticeMutex;
    std::optional<Notice> pendingNotice;
    // Last, so that its thread ends before anything it uses goes.
    BusThread busThread;
};
