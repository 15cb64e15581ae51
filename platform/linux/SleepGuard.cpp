#include "platform/SleepGuard.h"

#include "platform/linux/BusThread.h"

#include <sdbus-c++/sdbus-c++.h>

#include <ProjectInfo.h>

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace
{
// Every flag of the desktop's inhibitors means the same: 4 holds suspend, and only suspend.
constexpr uint32_t suspendFlag = 4;

// A call that does not come back soon is given up: the next way is tried, or quitting goes on.
constexpr std::chrono::milliseconds callTimeout { 2000 };
// The portal answers a request only once its back end has, which may first have to start.
constexpr std::chrono::milliseconds portalAnswerTimeout { 5000 };

const char* const portalName = "org.freedesktop.portal.Desktop";
const char* const portalPath = "/org/freedesktop/portal/desktop";
const char* const requestInterface = "org.freedesktop.portal.Request";

using Clock = std::chrono::steady_clock;

struct Hold
{
    std::string way;
    std::function<void()> release;
};

// A service that grants a hold as a cookie and takes it back by the same cookie.
struct InhibitService
{
    const char* way;
    const char* name;
    const char* path;
    const char* interface;
    const char* uninhibit;
};

// `inhibit` asks the service's proxy for a hold and stores its cookie; the hold's release
// hands the cookie back. Nothing is held where the service is missing or refuses.
template <typename Inhibit>
std::optional<Hold> holdByCookie (sdbus::IConnection& connection, const InhibitService& service, Inhibit inhibit)
{
    try
    {
        std::shared_ptr<sdbus::IProxy> proxy (sdbus::createProxy (connection, service.name, service.path));
        uint32_t cookie = 0;
        inhibit (*proxy, cookie);
        return Hold { service.way, [proxy, cookie, interface = service.interface, uninhibit = service.uninhibit]
        {
            try
            {
                proxy->callMethod (uninhibit).onInterface (interface).withArguments (cookie);
            }
            catch (const sdbus::Error&)
            {
            }
        } };
    }
    catch (const sdbus::Error&)
    {
        return std::nullopt;
    }
}

std::string portalParent (unsigned long window)
{
    if (window == 0)
        return {};
    char text[32];
    std::snprintf (text, sizeof (text), "x11:%lx", window);
    return text;
}

// Where the portal puts the request that a call with this token makes: the caller's unique
// name without its colon, dots as underscores.
std::string requestPath (const sdbus::IConnection& connection, const std::string& token)
{
    auto sender = connection.getUniqueName();
    if (! sender.empty() && sender.front() == ':')
        sender.erase (0, 1);
    std::replace (sender.begin(), sender.end(), '.', '_');
    return std::string (portalPath) + "/request/" + sender + "/" + token;
}
} // namespace

struct SleepGuard::Guard
{
    explicit Guard (std::string why) : reason (std::move (why)) {}

    void serve();
    std::optional<Hold> take (sdbus::IConnection& connection);
    std::optional<Hold> throughPortal (sdbus::IConnection& connection);
    std::optional<Hold> throughGnome (sdbus::IConnection& connection);
    std::optional<Hold> throughPowerManagement (sdbus::IConnection& connection);
    void wait (sdbus::IConnection& connection, int milliseconds);
    void setHeld (const std::string& way);

    const std::string reason;
    std::atomic<bool> wanted { false };
    std::atomic<unsigned long> window { 0 };
    uint32_t requests = 0;
    mutable std::mutex heldMutex;
    std::string held;
    // Last, so that its thread ends before anything it uses goes.
    BusThread busThread;
};

SleepGuard::SleepGuard (std::string reason)
    : guard (std::make_unique<Guard> (std::move (reason)))
{
    guard->busThread.start ([g = guard.get()] { g->serve(); }, "keeping the machine awake while a session plays is");
}

SleepGuard::~SleepGuard() = default;

void SleepGuard::hold (bool shouldHold, unsigned long window)
{
    guard->window = window;
    if (guard->wanted.exchange (shouldHold) != shouldHold)
        guard->busThread.wake();
}

std::string SleepGuard::heldThrough() const
{
    const std::lock_guard<std::mutex> lock (guard->heldMutex);
    return guard->held;
}

void SleepGuard::Guard::setHeld (const std::string& way)
{
    const std::lock_guard<std::mutex> lock (heldMutex);
    held = way;
}

void SleepGuard::Guard::serve()
{
    pthread_setname_np (pthread_self(), "Sleep guard");

    // Without a session bus, or with the connection lost, there is nobody to ask: the guard
    // ends, and a connection that closes takes every hold it made with it.
    try
    {
        auto connection = sdbus::createSessionBusConnection();
        connection->setMethodCallTimeout (callTimeout);
        std::optional<Hold> hold;
        bool asked = false;
        while (! busThread.stopping())
        {
            while (connection->processPendingRequest())
            {
            }
            const bool want = wanted.load();
            if (want && ! asked)
            {
                asked = true;
                hold = take (*connection);
                setHeld (hold ? hold->way : std::string());
            }
            else if (! want && asked)
            {
                asked = false;
                if (hold)
                    hold->release();
                hold.reset();
                setHeld ({});
            }
            // A change that came while the desktop was being asked is seen before sleeping.
            if (wanted.load() == asked)
                wait (*connection, -1);
        }
        if (hold)
            hold->release();
    }
    catch (const sdbus::Error&)
    {
    }
    setHeld ({});
}

std::optional<Hold> SleepGuard::Guard::take (sdbus::IConnection& connection)
{
    // The portal first: it is the one way a sandboxed program has. A portal whose back end
    // cannot hold suspend answers with a failed response, and counts as none.
    if (auto hold = throughPortal (connection))
        return hold;
    if (auto hold = throughGnome (connection))
        return hold;
    return throughPowerManagement (connection);
}

std::optional<Hold> SleepGuard::Guard::throughPortal (sdbus::IConnection& connection)
{
    try
    {
        const auto token = "serovin" + std::to_string (++requests);
        auto request = sdbus::createProxy (connection, portalName, requestPath (connection, token));
        std::optional<uint32_t> answer;
        request->uponSignal ("Response").onInterface (requestInterface)
            .call ([&answer] (uint32_t response, const std::map<std::string, sdbus::Variant>&) { answer = response; });
        request->finishRegistration();

        auto portal = sdbus::createProxy (connection, portalName, portalPath);
        sdbus::ObjectPath handle;
        portal->callMethod ("Inhibit").onInterface ("org.freedesktop.portal.Inhibit")
            .withArguments (portalParent (window.load()), suspendFlag,
                            std::map<std::string, sdbus::Variant> { { "handle_token", sdbus::Variant (token) },
                                                                    { "reason", sdbus::Variant (reason) } })
            .storeResultsTo (handle);

        const auto deadline = Clock::now() + portalAnswerTimeout;
        while (! answer && ! busThread.stopping() && Clock::now() < deadline)
        {
            if (connection.processPendingRequest())
                continue;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now());
            wait (connection, (int) std::max<int64_t> (1, left.count()));
        }
        const bool granted = answer && *answer == 0;
        auto closer = sdbus::createProxy (connection, portalName, handle);
        if (! granted)
        {
            // A request that never answered may still be granted later: it is withdrawn.
            if (! answer)
                closer->callMethod ("Close").onInterface (requestInterface).dontExpectReply();
            return std::nullopt;
        }
        std::shared_ptr<sdbus::IProxy> grantedRequest (std::move (closer));
        return Hold { "portal", [grantedRequest]
        {
            try
            {
                grantedRequest->callMethod ("Close").onInterface (requestInterface);
            }
            catch (const sdbus::Error&)
            {
            }
        } };
    }
    catch (const sdbus::Error&)
    {
        return std::nullopt;
    }
}

std::optional<Hold> SleepGuard::Guard::throughGnome (sdbus::IConnection& connection)
{
    const InhibitService gnome { "gnome", "org.gnome.SessionManager", "/org/gnome/SessionManager",
                                 "org.gnome.SessionManager", "Uninhibit" };
    return holdByCookie (connection, gnome, [this, &gnome] (sdbus::IProxy& proxy, uint32_t& cookie)
    {
        proxy.callMethod ("Inhibit").onInterface (gnome.interface)
            .withArguments (std::string (ProjectInfo::appId), (uint32_t) window.load(), reason, suspendFlag)
            .storeResultsTo (cookie);
    });
}

std::optional<Hold> SleepGuard::Guard::throughPowerManagement (sdbus::IConnection& connection)
{
    const InhibitService power { "power management", "org.freedesktop.PowerManagement",
                                 "/org/freedesktop/PowerManagement/Inhibit", "org.freedesktop.PowerManagement.Inhibit",
                                 "UnInhibit" };
    return holdByCookie (connection, power, [this, &power] (sdbus::IProxy& proxy, uint32_t& cookie)
    {
        proxy.callMethod ("Inhibit").onInterface (power.interface)
            .withArguments (std::string (ProjectInfo::name), reason)
            .storeResultsTo (cookie);
    });
}

void SleepGuard::Guard::wait (sdbus::IConnection& connection, int milliseconds)
{
    const auto bus = connection.getEventLoopPollData();
    int timeout = bus.getPollTimeout();
    if (milliseconds >= 0 && (timeout < 0 || timeout > milliseconds))
        timeout = milliseconds;
    pollfd waitFor[] = { { bus.fd, bus.events, 0 }, { busThread.wakeFd(), POLLIN, 0 } };
    poll (waitFor, 2, timeout);
    busThread.drain();
}
