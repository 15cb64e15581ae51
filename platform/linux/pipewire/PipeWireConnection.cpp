#include "platform/linux/pipewire/PipeWireConnection.h"

#include <pipewire/extensions/metadata.h>
#include <spa/utils/dict.h>
#include <spa/utils/result.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr uint64_t retryNanoseconds = 500'000'000;

const char* lookup (const spa_dict* props, const char* key)
{
    return props != nullptr ? spa_dict_lookup (props, key) : nullptr;
}
} // namespace

bool PipeWireConnection::State::operator== (const State& other) const
{
    if (connected != other.connected || rate != other.rate || sinks.size() != other.sinks.size())
        return false;
    for (size_t i = 0; i < sinks.size(); ++i)
        if (sinks[i].name != other.sinks[i].name || sinks[i].description != other.sinks[i].description)
            return false;
    return true;
}

PipeWireConnection::PipeWireConnection (std::function<void()> changed)
    : pw (PipeWireLibrary::get()), onChange (std::move (changed))
{
    if (pw == nullptr)
        return;

    loop = pw->thread_loop_new ("PipeWire", nullptr);
    if (loop == nullptr)
        return;

    // The client configuration of the machine (client.conf) brings the protocol and the
    // real-time priority of the stream's thread.
    context = pw->context_new (pw->thread_loop_get_loop (loop), nullptr, 0);
    if (context == nullptr || pw->thread_loop_start (loop) != 0)
    {
        if (context != nullptr)
            pw->context_destroy (context);
        pw->thread_loop_destroy (loop);
        loop = nullptr;
        return;
    }

    Lock lock (*this);
    retryTimer = pw_loop_add_timer (pw->thread_loop_get_loop (loop), onRetry, this);
    connect();
}

PipeWireConnection::~PipeWireConnection()
{
    if (loop == nullptr)
        return;

    pw->thread_loop_stop (loop);
    disconnect();
    if (retryTimer != nullptr)
        pw_loop_destroy_source (pw->thread_loop_get_loop (loop), retryTimer);
    pw->context_destroy (context);
    pw->thread_loop_destroy (loop);
}

pw_loop* PipeWireConnection::getLoop() const { return pw->thread_loop_get_loop (loop); }

PipeWireConnection::Lock::Lock (const PipeWireConnection& c) : connection (c)
{
    connection.pw->thread_loop_lock (connection.loop);
}

PipeWireConnection::Lock::~Lock() { connection.pw->thread_loop_unlock (connection.loop); }

void PipeWireConnection::forgetListener()
{
    if (loop == nullptr)
        return;
    Lock lock (*this);
    onChange = nullptr;
}

void PipeWireConnection::waitForFirstAnswer (int milliseconds)
{
    if (loop == nullptr)
        return;

    Lock lock (*this);
    timespec deadline {};
    pw->thread_loop_get_time (loop, &deadline, (int64_t) milliseconds * 1'000'000);
    while (! firstAnswer)
        if (pw->thread_loop_timed_wait_full (loop, &deadline) != 0)
            break;
}

PipeWireConnection::State PipeWireConnection::getState() const
{
    if (loop == nullptr)
        return {};
    Lock lock (*this);
    return published;
}

void PipeWireConnection::connect()
{
    static const pw_core_events events = [] {
        pw_core_events e {};
        e.version = PW_VERSION_CORE_EVENTS;
        e.info = onCoreInfo;
        e.done = onCoreDone;
        e.error = onCoreError;
        return e;
    }();
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e {};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = onGlobal;
        e.global_remove = onGlobalRemove;
        return e;
    }();

    core = pw->context_connect (context, nullptr, 0);
    if (core == nullptr)
    {
        answered();
        scheduleRetry (retryNanoseconds);
        return;
    }

    connected = true;
    listed = false;
    spa_zero (coreListener);
    pw_core_add_listener (core, &coreListener, &events, this);
    registry = pw_core_get_registry (core, PW_VERSION_REGISTRY, 0);
    spa_zero (registryListener);
    pw_registry_add_listener (registry, &registryListener, &registryEvents, this);
    syncSeq = pw_core_sync (core, PW_ID_CORE, 0);
}

void PipeWireConnection::disconnect()
{
    if (registry != nullptr)
    {
        spa_hook_remove (&registryListener);
        pw->proxy_destroy (reinterpret_cast<pw_proxy*> (registry));
        registry = nullptr;
    }
    if (core != nullptr)
    {
        spa_hook_remove (&coreListener);
        pw->core_disconnect (core);
        core = nullptr;
    }
    connected = false;
    listed = false;
    graphRate = 0;
    nodes.clear();
    routingMetadata = SPA_ID_INVALID;
}

void PipeWireConnection::scheduleRetry (uint64_t nanoseconds)
{
    timespec value { (time_t) (nanoseconds / 1'000'000'000), (long) (nanoseconds % 1'000'000'000) };
    pw_loop_update_timer (pw->thread_loop_get_loop (loop), retryTimer, &value, nullptr, false);
}

void PipeWireConnection::streamDestroyed()
{
    if (--streams == 0 && core != nullptr && ! connected)
        scheduleRetry (1);
}

void PipeWireConnection::onRetry (void* data, uint64_t)
{
    auto& self = *static_cast<PipeWireConnection*> (data);
    if (self.core != nullptr && (self.connected || self.streams > 0))
        return;
    self.disconnect();
    self.connect();
}

void PipeWireConnection::answered()
{
    firstAnswer = true;
    publish();
    pw->thread_loop_signal (loop, false);
}

void PipeWireConnection::publish()
{
    State now;
    now.connected = connected && listed && routingMetadata != SPA_ID_INVALID;
    if (now.connected)
    {
        now.rate = graphRate != 0 ? graphRate : 48000;
        for (const auto& node : nodes)
            now.sinks.push_back (node.sink);
    }
    if (now == published)
        return;
    published = std::move (now);
    if (onChange)
        onChange();
}

void PipeWireConnection::onCoreInfo (void* data, const pw_core_info* info)
{
    auto& self = *static_cast<PipeWireConnection*> (data);
    if (const char* rate = lookup (info->props, "default.clock.rate"))
        self.graphRate = (unsigned) std::strtoul (rate, nullptr, 10);
    if (self.listed)
        self.publish();
}

void PipeWireConnection::onCoreDone (void* data, uint32_t id, int seq)
{
    auto& self = *static_cast<PipeWireConnection*> (data);
    if (id != PW_ID_CORE || seq != self.syncSeq || self.listed)
        return;
    self.listed = true;
    self.answered();
}

void PipeWireConnection::onCoreError (void* data, uint32_t id, int, int res, const char*)
{
    auto& self = *static_cast<PipeWireConnection*> (data);
    // Errors about single objects belong to whoever made them; only a broken connection is ours.
    if (id != PW_ID_CORE || res != -EPIPE || ! self.connected)
        return;
    self.connected = false;
    self.departures.fetch_add (1);
    self.publish();
    // The core cannot be taken down from inside its own event, nor before its streams.
    if (self.streams == 0)
        self.scheduleRetry (1);
}

void PipeWireConnection::onGlobal (void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                                   const spa_dict* props)
{
    auto& self = *static_cast<PipeWireConnection*> (data);
    if (std::strcmp (type, PW_TYPE_INTERFACE_Metadata) == 0)
    {
        const char* metadataName = lookup (props, PW_KEY_METADATA_NAME);
        if (metadataName != nullptr && std::strcmp (metadataName, "default") == 0)
        {
            self.routingMetadata = id;
            if (self.listed)
                self.publish();
        }
        return;
    }
    if (std::strcmp (type, PW_TYPE_INTERFACE_Node) != 0)
        return;
    const char* mediaClass = lookup (props, PW_KEY_MEDIA_CLASS);
    const char* name = lookup (props, PW_KEY_NODE_NAME);
    if (mediaClass == nullptr || std::strcmp (mediaClass, "Audio/Sink") != 0 || name == nullptr)
        return;

    const char* description = lookup (props, PW_KEY_NODE_DESCRIPTION);
    if (description == nullptr || *description == 0)
        description = lookup (props, PW_KEY_NODE_NICK);
    if (description == nullptr || *description == 0)
        description = name;

    self.nodes.push_back ({ id, { name, description } });
    if (self.listed)
        self.publish();
}

void PipeWireConnection::onGlobalRemove (void* data, uint32_t id)
{
    auto& self = *static_cast<PipeWireConnection*> (data);
    if (id == self.routingMetadata)
    {
        self.routingMetadata = SPA_ID_INVALID;
        self.departures.fetch_add (1);
        self.publish();
        return;
    }
    for (auto it = self.nodes.begin(); it != self.nodes.end(); ++it)
        if (it->id == id)
        {
            self.nodes.erase (it);
            if (self.listed)
                self.publish();
            return;
        }
}
