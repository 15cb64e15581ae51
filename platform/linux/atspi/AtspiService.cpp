#include "platform/linux/atspi/AtspiService.h"

#include "platform/linux/atspi/AtspiObject.h"

#include <sdbus-c++/sdbus-c++.h>

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

namespace
{
const char* const statusInterface = "org.a11y.Status";
const char* const propertiesInterface = "org.freedesktop.DBus.Properties";
const char* const registryName = "org.a11y.atspi.Registry";
const char* const eventPrefix = "org.a11y.atspi.Event.";

// Quitting waits for the bus thread, which may be in a call to the session bus.
constexpr std::chrono::milliseconds callTimeout { 1000 };
// A key waits for the screen reader's answer before it reaches the window: a reader that does
// not answer soon is taken to have let it pass.
constexpr std::chrono::milliseconds keyTimeout { 400 };

using KeyStruct = sdbus::Struct<uint32_t, int32_t, int16_t, int16_t, int32_t, std::string, bool>;
} // namespace

// The desktop's accessibility switches, followed on the session bus.
class AtspiService::StatusWatch
{
public:
    StatusWatch()
        : session (sdbus::createSessionBusConnection())
    {
        session->setMethodCallTimeout (callTimeout);
        status = sdbus::createProxy (*session, "org.a11y.Bus", "/org/a11y/bus");
        // Asking starts the desktop's accessibility bus launcher if it does not run yet.
        read();

        // The launcher's signals carry its unique name as their sender, and the library matches
        // senders by that name alone.
        std::string launcher;
        sdbus::createProxy (*session, "org.freedesktop.DBus", "/org/freedesktop/DBus")
            ->callMethod ("GetNameOwner").onInterface ("org.freedesktop.DBus").withArguments (std::string ("org.a11y.Bus"))
            .storeResultsTo (launcher);
        switches = sdbus::createProxy (*session, launcher, "/org/a11y/bus");
        switches->uponSignal ("PropertiesChanged").onInterface (propertiesInterface)
            .call ([this] (const std::string& interface, const std::map<std::string, sdbus::Variant>& changed,
                           const std::vector<std::string>&)
            {
                if (interface != statusInterface)
                    return;
                if (const auto found = changed.find ("IsEnabled"); found != changed.end())
                    enabled = found->second.get<bool>();
                if (const auto found = changed.find ("ScreenReaderEnabled"); found != changed.end())
                    screenReader = found->second.get<bool>();
            });
        switches->finishRegistration();
        // Anything switched between the first look and the subscription.
        read();
    }

    bool wanted() const { return enabled || screenReader; }

    std::string address()
    {
        std::string found;
        status->callMethod ("GetAddress").onInterface ("org.a11y.Bus").storeResultsTo (found);
        return found;
    }

    // Until the switches change again.
    void forget() { enabled = screenReader = false; }

    sdbus::IConnection& connection() { return *session; }

private:
    void read()
    {
        enabled = status->getProperty ("IsEnabled").onInterface (statusInterface).get<bool>();
        screenReader = status->getProperty ("ScreenReaderEnabled").onInterface (statusInterface).get<bool>();
    }

    std::unique_ptr<sdbus::IConnection> session;
    std::unique_ptr<sdbus::IProxy> status, switches;
    bool enabled = false;
    bool screenReader = false;
};

// The accessibility bus while accessibility is on: the served objects and the registry.
class AtspiService::Connection
{
public:
    Connection (const std::string& address, AtspiService& owner)
        : service (owner),
          bus (sdbus::createSessionBusConnectionWithAddress (address))
    {
        bus->setMethodCallTimeout (callTimeout);
        context.busName = bus->getUniqueName();
        context.desktop = AtspiObject::nullReference();
        context.snapshot = [this] { return service.latest(); };
        context.perform = [this] (const AtspiRequest& request) { return service.host.perform (request); };

        // Clients ask for a cache of the whole tree first; an empty one has them ask node by node.
        cache = sdbus::createObject (*bus, "/org/a11y/atspi/cache");
        cache->registerMethod ("GetItems").onInterface ("org.a11y.atspi.Cache").implementedAs ([]
        {
            return std::vector<sdbus::Struct<AtspiObject::Reference, AtspiObject::Reference, AtspiObject::Reference, int32_t,
                                             int32_t, std::vector<std::string>, std::string, uint32_t, std::string,
                                             std::vector<uint32_t>>>();
        });
        cache->finishRegistration();

        registry = sdbus::createProxy (*bus, registryName, "/org/a11y/atspi/accessible/root");
        deviceEvents = sdbus::createProxy (*bus, registryName, "/org/a11y/atspi/registry/deviceeventcontroller");
        apply ({ service.latest(), {} });
    }

    sdbus::IConnection& connection() { return *bus; }

    void apply (const Publication& publication)
    {
        if (publication.snapshot == nullptr)
            return;
        const auto& snapshot = *publication.snapshot;
        for (const auto& node : snapshot.nodes)
        {
            if (! node)
                continue;
            auto& served = objects[node->id];
            if (served == nullptr || served->interfaces() != AtspiObject::interfacesOf (*node))
            {
                served.reset();
                served = std::make_unique<AtspiObject> (*bus, context, *node);
            }
        }
        for (const auto& event : publication.events)
            emit (event);
        for (auto served = objects.begin(); served != objects.end();)
            served = snapshot.find (served->first) == nullptr ? objects.erase (served) : std::next (served);

        // The registry lists the application once there is something to read in it.
        if (! embedded && objects.count (AtspiSnapshot::rootId) != 0)
        {
            embedded = true;
            registry->callMethodAsync ("Embed").onInterface ("org.a11y.atspi.Socket")
                .withArguments (AtspiObject::Reference { context.busName, AtspiObject::pathOf (AtspiSnapshot::rootId) })
                .uponReplyInvoke ([this] (const sdbus::Error* error, AtspiObject::Reference desktop)
                {
                    if (error == nullptr)
                        context.desktop = desktop;
                });
        }
    }

    void forward (const Key& key)
    {
        const auto& e = key.event;
        auto call = deviceEvents->callMethodAsync ("NotifyListenersSync").onInterface ("org.a11y.atspi.DeviceEventController")
            .withTimeout (keyTimeout)
            .withArguments (KeyStruct { e.type, e.keysym, e.keycode, e.modifiers, e.timestamp, e.text, e.isText });
        if (key.serial == 0)
            call.uponReplyInvoke ([] (const sdbus::Error*, bool) {});
        else
            call.uponReplyInvoke ([this, serial = key.serial] (const sdbus::Error* error, bool consumed)
            {
                service.host.keyAnswered (serial, error == nullptr && consumed);
            });
    }

private:
    void emit (const AtspiEvent& event)
    {
        const auto source = objects.find (event.source);
        if (source == objects.end())
            return;
        auto& object = source->second->object();
        auto signal = object.createSignal (eventPrefix + event.interface, event.member);
        signal << event.detail << (int32_t) event.detail1 << (int32_t) event.detail2;
        std::visit ([&] (const auto& value)
        {
            using T = std::decay_t<decltype (value)>;
            if constexpr (std::is_same_v<T, AtspiEvent::Reference>)
                signal << sdbus::Variant (AtspiObject::Reference { context.busName, AtspiObject::pathOf (value.id) });
            else if constexpr (std::is_same_v<T, int>)
                signal << sdbus::Variant ((int32_t) value);
            else
                signal << sdbus::Variant (value);
        }, event.value);
        signal << std::map<std::string, sdbus::Variant>();
        object.emitSignal (signal);
    }

    AtspiService& service;
    std::unique_ptr<sdbus::IConnection> bus;
    AtspiObject::Context context;
    std::map<int, std::unique_ptr<AtspiObject>> objects;
    std::unique_ptr<sdbus::IObject> cache;
    std::unique_ptr<sdbus::IProxy> registry, deviceEvents;
    bool embedded = false;
};

AtspiService::AtspiService (Host hostToTell)
    : host (std::move (hostToTell)),
      latestSnapshot (std::make_shared<AtspiSnapshot>())
{
    busThread.start ([this] { serve(); }, "the screen reader's view of the window is");
}

void AtspiService::publish (std::shared_ptr<const AtspiSnapshot> snapshot, std::vector<AtspiEvent> events)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        latestSnapshot = snapshot;
        publications.push_back ({ std::move (snapshot), std::move (events) });
    }
    busThread.wake();
}

void AtspiService::forwardKey (uint64_t serial, const AtspiKeyEvent& key)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        keys.push_back ({ serial, key });
    }
    busThread.wake();
}

std::shared_ptr<const AtspiSnapshot> AtspiService::latest()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return latestSnapshot;
}

std::vector<AtspiService::Publication> AtspiService::takePublications()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return std::exchange (publications, {});
}

std::vector<AtspiService::Key> AtspiService::takeKeys()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return std::exchange (keys, {});
}

void AtspiService::serve()
{
    pthread_setname_np (pthread_self(), "Accessibility");

    // A missing session bus or accessibility bus ends the service: the program runs without it.
    try
    {
        StatusWatch status;
        std::unique_ptr<Connection> a11y;
        bool told = false;
        while (! busThread.stopping())
        {
            const bool wanted = status.wanted();
            follow (status, wanted, a11y);
            if ((a11y != nullptr) != told)
            {
                told = a11y != nullptr;
                host.enabled (told);
            }

            try
            {
                if (a11y != nullptr && ! serveBus (*a11y))
                    return;
            }
            catch (const sdbus::Error&)
            {
                // The accessibility bus went away: it is asked for again once the switches change.
                a11y = nullptr;
                status.forget();
                continue;
            }

            if (a11y == nullptr)
                letEverythingPass();
            if (! handlePending (status.connection()))
                return;
            if (status.wanted() == wanted)
                waitForWork (status.connection(), a11y.get());
        }
    }
    catch (const sdbus::Error&)
    {
    }
}

void AtspiService::follow (StatusWatch& status, bool wanted, std::unique_ptr<Connection>& a11y)
{
    if (wanted && a11y == nullptr)
    {
        try
        {
            a11y = std::make_unique<Connection> (status.address(), *this);
        }
        catch (const sdbus::Error&)
        {
            a11y = nullptr;
        }
    }
    else if (! wanted)
        a11y = nullptr;
}

bool AtspiService::serveBus (Connection& a11y)
{
    for (auto& publication : takePublications())
        a11y.apply (publication);
    for (auto& key : takeKeys())
        a11y.forward (key);
    return handlePending (a11y.connection());
}

void AtspiService::letEverythingPass()
{
    takePublications();
    for (auto& key : takeKeys())
        if (key.serial != 0)
            host.keyAnswered (key.serial, false);
}

bool AtspiService::handlePending (sdbus::IConnection& bus)
{
    while (bus.processPendingRequest())
        if (busThread.stopping())
            return false;
    return true;
}

void AtspiService::waitForWork (sdbus::IConnection& session, Connection* a11y)
{
    const auto sessionPoll = session.getEventLoopPollData();
    pollfd waitFor[3] = { { sessionPoll.fd, sessionPoll.events, 0 }, { busThread.wakeFd(), POLLIN, 0 }, { -1, 0, 0 } };
    int timeout = sessionPoll.getPollTimeout();
    if (a11y != nullptr)
    {
        const auto busPoll = a11y->connection().getEventLoopPollData();
        waitFor[2] = { busPoll.fd, busPoll.events, 0 };
        const int busTimeout = busPoll.getPollTimeout();
        timeout = timeout < 0 ? busTimeout : busTimeout < 0 ? timeout : std::min (timeout, busTimeout);
    }
    poll (waitFor, a11y != nullptr ? 3 : 2, timeout);
    busThread.drain();
}
