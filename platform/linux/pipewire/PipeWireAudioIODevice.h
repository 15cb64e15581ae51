#pragma once

#include "audio/FixedBlockAdapter.h"
#include "platform/linux/pipewire/PipeWireConnection.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <string>

// A stereo playback stream into PipeWire, at the rate the graph runs at so that nothing is
// resampled. The engine is called from the stream's real-time thread in blocks of the size it
// was opened with, whatever quantum the server asks for.
//
// A stream that stops playing for good (the server has gone, the session manager has
// unlinked it, its speakers were suspended) says so: isPlaying() turns false and the
// callback's audioDeviceError is called once on the message thread. Such a device is closed
// at once and without waiting on anything; a new one is opened when the server answers again.
class PipeWireAudioIODevice : public juce::AudioIODevice,
                              private juce::AsyncUpdater
{
public:
    // An empty target lets the session manager route the stream, and move it when the
    // default speakers change.
    PipeWireAudioIODevice (const juce::String& deviceName, const juce::String& typeName, std::string targetNode,
                           std::shared_ptr<PipeWireConnection> connection);
    ~PipeWireAudioIODevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return stream != nullptr; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return quantum; }
    int getInputLatencyInSamples() override { return 0; }

    // The quantum the stream asks the server for at a graph rate: the largest power of two
    // frames (the server rounds to one) of at most 50 ms, and never less than one engine block.
    static int quantumFor (uint32_t graphRate, int engineBlock) noexcept;

private:
    static constexpr int channels = 2;

    static void onProcess (void* data);
    static void onStateChanged (void* data, pw_stream_state old, pw_stream_state state, const char* error);
    static void onCheck (void* data, uint64_t expirations);

    // Lock held. The reason it was refused, or null once the stream is connected.
    const char* connectStream (uint32_t graphRate);
    // Lock held. Whether the stream was called before a bounded wait ran out.
    bool waitForFirstCycle();
    // Lock held.
    void destroyStream();
    // Loop thread.
    void lose (const char* why);
    void handleAsyncUpdate() override;

    const std::string target;
    const std::shared_ptr<PipeWireConnection> connection;

    // The message thread's, while the device is open.
    pw_stream* stream = nullptr;
    spa_hook streamListener {};
    spa_source* checkTimer = nullptr;
    juce::AudioIODeviceCallback* startedCallback = nullptr;
    juce::String lastError;
    double rate = 0.0;
    int blockSize = 512;
    int quantum = 512;
    juce::BigInteger activeOutputs;
    int activeCount = 0;
    uint32_t generation = 0;

    // The stream's real-time thread's own, prepared by open.
    FixedBlockAdapter adapter;

    // Between the real-time thread and whoever stops the device: stop clears the callback and
    // then waits until no block is being rendered, so the audio side needs no lock.
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<bool> rendering { false };
    std::atomic<uint64_t> cycles { 0 };

    // Loop thread, read anywhere.
    std::atomic<bool> lost { false };
    std::atomic<const char*> lossReason { nullptr };
    uint64_t cyclesSeen = 0;
    int quietChecks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PipeWireAudioIODevice)
};
