#pragma once

#include "platform/linux/atspi/AtspiEvents.h"
#include "platform/linux/atspi/AtspiKeyEvent.h"
#include "platform/linux/atspi/AtspiRequest.h"
#include "platform/linux/atspi/AtspiSnapshot.h"
#include "platform/linux/BusThread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace sdbus
{
class IConnection;
}

// The accessibility bus, on a thread of its own. It follows the desktop's accessibility
// switches on the session bus (org.a11y.Status) and, only while one is on, joins the
// accessibility bus, serves the published snapshot there, embeds it in the registry, sends
// the published events and hands typed keys to the screen reader. Without a session bus or an
// accessibility bus it does nothing at all; nothing it waits for can hold the window up.
class AtspiService
{
public:
    // Called on the bus thread.
    struct Host
    {
        std::function<void (bool)> enabled;
        // Carried out on the message thread; the bus thread waits a bounded time for it.
        std::function<bool (const AtspiRequest&)> perform;
        std::function<void (uint64_t serial, bool consumed)> keyAnswered;
    };

    explicit AtspiService (Host host);

    // On the message thread: what the window now is, and what happened to get there.
    void publish (std::shared_ptr<const AtspiSnapshot> snapshot, std::vector<AtspiEvent> events);
    // On the message thread: a key for the screen reader; serial 0 wants no answer.
    void forwardKey (uint64_t serial, const AtspiKeyEvent& key);

private:
    struct Publication
    {
        std::shared_ptr<const AtspiSnapshot> snapshot;
        std::vector<AtspiEvent> events;
    };
    struct Key
    {
        uint64_t serial;
        AtspiKeyEvent event;
    };
    class Connection;
    class StatusWatch;

    void serve();
    // Joins the accessibility bus when the switches want it, and leaves it when they do not.
    void follow (StatusWatch& status, bool wanted, std::unique_ptr<Connection>& a11y);
    // False when the thread is asked to stop meanwhile; throws when the bus goes away.
    bool serveBus (Connection& a11y);
    // With no accessibility bus nothing published is kept, and every key goes on to the window.
    void letEverythingPass();
    // False when the thread is asked to stop meanwhile.
    bool handlePending (sdbus::IConnection& bus);
    void waitForWork (sdbus::IConnection& session, Connection* a11y);
    std::shared_ptr<const AtspiSnapshot> latest();
    std::vector<Publication> takePublications();
    std::vector<Key> takeKeys();

    Host host;
    std::mutex mutex;
    std::shared_ptr<const AtspiSnapshot> latestSnapshot;
    std::vector<Publication> publications;
    std::vector<Key> keys;
    // Last, so that its thread ends before anything it uses goes.
    BusThread busThread;
};
