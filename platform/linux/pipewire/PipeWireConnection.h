#pragma once

#include "platform/linux/pipewire/PipeWireLibrary.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// One connection to the PipeWire server for the whole program: its own thread loop, the
// server's audio sinks as they come and go, and the rate the graph runs at. When the server
// goes away the connection drops everything it knew and tries again twice a second, which
// costs a failed socket connect each time and nothing in between.
//
// Everything inside runs on the connection's loop thread; callers on other threads hold the
// loop's lock (Lock) for anything that touches PipeWire objects.
class PipeWireConnection
{
public:
    struct Sink
    {
        std::string name;        // node.name: stable across restarts, what a stream targets
        std::string description; // what the desktop shows the user
    };

    struct State
    {
        // A server answers and a session manager routes streams in it: without one (it has
        // crashed, or is being restarted) nothing that plays would reach any speakers.
        bool connected = false;
        // The rate the graph runs at; 0 while not connected.
        unsigned rate = 0;
        std::vector<Sink> sinks;

        bool operator== (const State& other) const;
    };

    // Called on the loop thread, with the lock held, whenever the state changes.
    explicit PipeWireConnection (std::function<void()> changed);
    ~PipeWireConnection();

    PipeWireConnection (const PipeWireConnection&) = delete;
    PipeWireConnection& operator= (const PipeWireConnection&) = delete;

    // Stops the calls to the function given at construction; returns once none is running.
    void forgetListener();

    // Waits, for at most the given time, until the first attempt to reach the server has an
    // answer: connected and listed, or refused. Returns at once after that.
    void waitForFirstAnswer (int milliseconds);

    State getState() const;

    // Counts the departures of the server or of its session manager: a stream made under one
    // number plays nowhere once it has moved on.
    uint32_t generation() const noexcept { return departures.load(); }

    const PipeWireLibrary& library() const noexcept { return *pw; }
    pw_loop* getLoop() const;
    pw_thread_loop* threadLoop() const noexcept { return loop; }
    // The connection to the server while it answers, else null. Lock held.
    pw_core* getCore() const noexcept { return connected ? core : nullptr; }

    // Streams made on the core, counted so that a connection to a departed server is taken
    // down only after its last stream: the library frees a stream's parts with its core. Lock held.
    void streamCreated() noexcept { ++streams; }
    void streamDestroyed();

    class Lock
    {
    public:
        explicit Lock (const PipeWireConnection& c);
        ~Lock();
        Lock (const Lock&) = delete;
        Lock& operator= (const Lock&) = delete;

    private:
        const PipeWireConnection& connection;
    };

private:
    static void onCoreInfo (void* data, const pw_core_info* info);
    static void onCoreDone (void* data, uint32_t id, int seq);
    static void onCoreError (void* data, uint32_t id, int seq, int res, const char* message);
    static void onGlobal (void* data, uint32_t id, uint32_t permissions, const char* type, uint32_t version,
                          const spa_dict* props);
    static void onGlobalRemove (void* data, uint32_t id);
    static void onRetry (void* data, uint64_t expirations);

    void connect();
    void disconnect();
    void scheduleRetry (uint64_t nanoseconds);
    void answered();
    void publish();

    const PipeWireLibrary* pw;
    std::function<void()> onChange;

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    spa_hook coreListener {};
    spa_hook registryListener {};
    spa_source* retryTimer = nullptr;
    int syncSeq = 0;
    int streams = 0;

    // Loop thread, or lock held.
    bool connected = false;
    bool listed = false;
    bool firstAnswer = false;
    unsigned graphRate = 0;
    struct Node
    {
        uint32_t id;
        Sink sink;
    };
    std::vector<Node> nodes;
    // The session manager's "default" metadata, which lives as long as the session manager.
    uint32_t routingMetadata = SPA_ID_INVALID;
    State published;

    std::atomic<uint32_t> departures { 0 };
};
