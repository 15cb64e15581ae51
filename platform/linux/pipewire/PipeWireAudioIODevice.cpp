#include "platform/linux/pipewire/PipeWireAudioIODevice.h"

#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <ProjectInfo.h>

#include <thread>

namespace
{
constexpr uint64_t checkNanoseconds = 250'000'000;
constexpr int64_t firstCycleNanoseconds = 400'000'000;
constexpr int64_t pollNanoseconds = 5'000'000;
// A stream that has stopped being called is lost after this many quiet checks.
constexpr int quietChecksBeforeLoss = 3;

const int bufferSizes[] = { 128, 256, 512, 1024, 2048 };

// A calm soundscape needs no short quantum, and each cycle wakes the server and every stream on
// the machine; but Start, Stop and an amount act at the next cycle, and a person notices a wait
// of about 100 ms: a cycle of at most 50 ms keeps that with a sound card's own buffer after it.
constexpr double longestCycleSeconds = 0.05;
} // namespace

int PipeWireAudioIODevice::quantumFor (uint32_t graphRate, int engineBlock) noexcept
{
    int frames = 1;
    while (frames * 2 <= graphRate * longestCycleSeconds)
        frames *= 2;
    return juce::jmax (frames, engineBlock);
}

PipeWireAudioIODevice::PipeWireAudioIODevice (const juce::String& deviceName, const juce::String& type,
                                              std::string targetNode, std::shared_ptr<PipeWireConnection> c)
    : juce::AudioIODevice (deviceName, type), target (std::move (targetNode)), connection (std::move (c))
{
}

PipeWireAudioIODevice::~PipeWireAudioIODevice() { close(); }

juce::StringArray PipeWireAudioIODevice::getOutputChannelNames() { return { "Left", "Right" }; }

juce::Array<double> PipeWireAudioIODevice::getAvailableSampleRates()
{
    if (isOpen())
        return { rate };
    const auto state = connection->getState();
    if (! state.connected)
        return {};
    return { (double) state.rate };
}

juce::Array<int> PipeWireAudioIODevice::getAvailableBufferSizes()
{
    juce::Array<int> sizes;
    for (int size : bufferSizes)
        sizes.add (size);
    return sizes;
}

juce::String PipeWireAudioIODevice::open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double,
                                         int bufferSizeSamples)
{
    close();
    lastError.clear();

    const auto state = connection->getState();
    if (! state.connected)
        return lastError = "The sound server does not answer";

    // The graph's rate whatever was asked: the server would otherwise resample every block.
    rate = (double) state.rate;
    blockSize = bufferSizes[0];
    for (int size : bufferSizes)
        if (size <= juce::jmax (bufferSizeSamples, bufferSizes[0]))
            blockSize = size;
    activeOutputs.clear();
    for (int ch = 0; ch < channels; ++ch)
        if (outputChannels[ch])
            activeOutputs.setBit (ch);
    activeCount = activeOutputs.countNumberOfSetBits();
    if (activeCount == 0)
        return lastError = "No output channels";
    adapter.prepare (activeCount, blockSize);
    lost = false;
    lossReason = nullptr;
    cycles = 0;
    cyclesSeen = 0;
    quietChecks = 0;

    PipeWireConnection::Lock lock (*connection);
    if (const char* refused = connectStream (state.rate))
        return lastError = refused;

    // Open only once the speakers take sound: a stream that nobody links, or whose sink has
    // stopped, would count as open and play nothing.
    if (! waitForFirstCycle())
    {
        destroyStream();
        return lastError = "The speakers do not take any sound";
    }

    checkTimer = pw_loop_add_timer (connection->getLoop(), onCheck, this);
    timespec interval { 0, (long) checkNanoseconds };
    pw_loop_update_timer (connection->getLoop(), checkTimer, &interval, &interval, false);
    return {};
}

const char* PipeWireAudioIODevice::connectStream (uint32_t graphRate)
{
    static const pw_stream_events events = [] {
        pw_stream_events e {};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = onStateChanged;
        e.process = onProcess;
        return e;
    }();

    const auto& pw = connection->library();
    pw_core* core = connection->getCore();
    if (core == nullptr)
        return "The sound server does not answer";

    auto* props = pw.properties_new (PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                     PW_KEY_MEDIA_ROLE, "Music", PW_KEY_APP_NAME, ProjectInfo::name,
                                     PW_KEY_APP_ICON_NAME, ProjectInfo::appId, PW_KEY_NODE_DESCRIPTION,
                                     ProjectInfo::name, nullptr);
    // The engine still renders its own blocks, several to a cycle, through the adapter.
    quantum = quantumFor (graphRate, blockSize);
    pw.properties_setf (props, PW_KEY_NODE_LATENCY, "%d/%u", quantum, graphRate);
    if (! target.empty())
        pw.properties_set (props, PW_KEY_TARGET_OBJECT, target.c_str());

    stream = pw.stream_new (core, ProjectInfo::name, props);
    if (stream == nullptr)
        return "PipeWire refused a new stream";
    connection->streamCreated();
    generation = connection->generation();
    spa_zero (streamListener);
    pw.stream_add_listener (stream, &streamListener, &events, this);

    spa_audio_info_raw info {};
    info.format = SPA_AUDIO_FORMAT_F32P;
    info.rate = graphRate;
    info.channels = (uint32_t) activeCount;
    info.position[0] = info.channels == 1 ? SPA_AUDIO_CHANNEL_MONO : SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT (buffer, sizeof (buffer));
    const spa_pod* params[] = { spa_format_audio_raw_build (&builder, SPA_PARAM_EnumFormat, &info) };

    const auto flags = (pw_stream_flags) (PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                          | PW_STREAM_FLAG_RT_PROCESS);
    if (pw.stream_connect (stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0)
    {
        destroyStream();
        return "PipeWire refused the stream";
    }
    return nullptr;
}

bool PipeWireAudioIODevice::waitForFirstCycle()
{
    // A healthy session manager links a new stream within a few tens of milliseconds.
    const auto& pw = connection->library();
    timespec deadline {};
    pw.thread_loop_get_time (connection->threadLoop(), &deadline, firstCycleNanoseconds);
    while (cycles.load() == 0 && ! lost.load())
    {
        timespec step {};
        pw.thread_loop_get_time (connection->threadLoop(), &step, pollNanoseconds);
        if (step.tv_sec > deadline.tv_sec || (step.tv_sec == deadline.tv_sec && step.tv_nsec >= deadline.tv_nsec))
            break;
        pw.thread_loop_timed_wait_full (connection->threadLoop(), &step);
    }
    return cycles.load() != 0 && ! lost.load();
}

void PipeWireAudioIODevice::close()
{
    stop();
    if (stream == nullptr)
        return;
    {
        PipeWireConnection::Lock lock (*connection);
        pw_loop_destroy_source (connection->getLoop(), checkTimer);
        checkTimer = nullptr;
        destroyStream();
    }
    cancelPendingUpdate();
}

void PipeWireAudioIODevice::destroyStream()
{
    spa_hook_remove (&streamListener);
    connection->library().stream_destroy (stream);
    stream = nullptr;
    connection->streamDestroyed();
}

void PipeWireAudioIODevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (stream == nullptr || newCallback == nullptr || newCallback == startedCallback)
        return;
    stop();
    newCallback->audioDeviceAboutToStart (this);
    startedCallback = newCallback;
    adapter.reset();
    callback = newCallback;
}

void PipeWireAudioIODevice::stop()
{
    auto* stopped = startedCallback;
    startedCallback = nullptr;
    callback = nullptr;
    while (rendering.load())
        std::this_thread::yield();
    if (stopped != nullptr)
        stopped->audioDeviceStopped();
}

bool PipeWireAudioIODevice::isPlaying()
{
    return startedCallback != nullptr && ! lost.load() && generation == connection->generation();
}

void PipeWireAudioIODevice::onProcess (void* data)
{
    auto& self = *static_cast<PipeWireAudioIODevice*> (data);
    const auto& pw = self.connection->library();
    pw_buffer* b = pw.stream_dequeue_buffer (self.stream);
    if (b == nullptr)
        return;

    spa_buffer* buffer = b->buffer;
    const int count = juce::jmin ((int) buffer->n_datas, self.activeCount);
    float* destinations[channels] {};
    uint32_t capacity = UINT32_MAX;
    for (int ch = 0; ch < count; ++ch)
    {
        destinations[ch] = static_cast<float*> (buffer->datas[ch].data);
        capacity = destinations[ch] != nullptr ? juce::jmin (capacity, buffer->datas[ch].maxsize) : 0;
    }
    int frames = count > 0 ? (int) (capacity / sizeof (float)) : 0;
    if (b->requested != 0)
        frames = juce::jmin (frames, (int) b->requested);

    self.rendering = true;
    auto* cb = self.callback.load();
    if (cb != nullptr && count == self.activeCount)
    {
        self.adapter.read (destinations, frames, [cb, count] (float* const* block, int size) {
            cb->audioDeviceIOCallbackWithContext (nullptr, 0, block, count, size, {});
        });
    }
    else
    {
        for (int ch = 0; ch < count; ++ch)
            juce::FloatVectorOperations::clear (destinations[ch], frames);
    }
    self.rendering = false;

    for (int ch = 0; ch < count; ++ch)
    {
        buffer->datas[ch].chunk->offset = 0;
        buffer->datas[ch].chunk->stride = sizeof (float);
        buffer->datas[ch].chunk->size = (uint32_t) frames * sizeof (float);
    }
    pw.stream_queue_buffer (self.stream, b);
    self.cycles.fetch_add (1);
}

void PipeWireAudioIODevice::onStateChanged (void* data, pw_stream_state, pw_stream_state state, const char*)
{
    auto& self = *static_cast<PipeWireAudioIODevice*> (data);
    if (state == PW_STREAM_STATE_ERROR)
        self.lose ("The sound server refused the stream");
    else if (state == PW_STREAM_STATE_UNCONNECTED)
        self.lose ("The sound server has gone away");
}

void PipeWireAudioIODevice::onCheck (void* data, uint64_t)
{
    auto& self = *static_cast<PipeWireAudioIODevice*> (data);
    if (self.lost.load())
        return;
    if (self.generation != self.connection->generation())
    {
        self.lose ("The sound server has gone away");
        return;
    }

    const auto now = self.cycles.load();
    if (now != self.cyclesSeen)
    {
        self.cyclesSeen = now;
        self.quietChecks = 0;
        return;
    }
    if (++self.quietChecks >= quietChecksBeforeLoss)
        self.lose ("The speakers stopped playing");
}

void PipeWireAudioIODevice::lose (const char* why)
{
    if (lost.exchange (true))
        return;
    lossReason = why;
    // Nothing more to watch: a lost stream is closed, not revived.
    timespec off {};
    if (checkTimer != nullptr)
        pw_loop_update_timer (connection->getLoop(), checkTimer, &off, nullptr, false);
    triggerAsyncUpdate();
}

void PipeWireAudioIODevice::handleAsyncUpdate()
{
    if (startedCallback != nullptr)
        if (const char* why = lossReason.load())
            startedCallback->audioDeviceError (why);
}
