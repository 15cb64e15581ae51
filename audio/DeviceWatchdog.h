#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>

// Notices an output device that has stopped calling back while the device manager still
// counts it as running. The framework's ALSA device does that without a word when its server
// dies: its thread blocks for good inside the driver, or leaves its loop after a failed write.
//
// It listens as one more callback of the device manager (it only counts blocks and adds
// silence) and is asked by the screen at each tick; nothing it does waits on the device.
class DeviceWatchdog : private juce::AudioIODeviceCallback
{
public:
    // A device silent this long counts as lost.
    static constexpr double silenceLimitMs = 1500.0;
    // A lost device whose thread has ended is closed and tried again this often.
    static constexpr double retryIntervalMs = 2000.0;

    explicit DeviceWatchdog (juce::AudioDeviceManager& manager);
    ~DeviceWatchdog() override;

    // Once per tick of the screen: whether a device is open and playing as far as anyone can
    // tell. A device that has fallen silent counts as lost. If its thread has ended it is
    // closed, which cannot wait on anything, and opened again every two seconds until one runs.
    bool deviceRuns();

    // Whether the open device was found silent at the last tick, for whoever else offers Start.
    bool deviceFellSilent() const noexcept { return silent; }

    // Whether the open device's own thread is alive but not calling back: closing such a device
    // waits on that thread or, with ALSA, frees the handle under its blocked call. Meant for
    // quitting: it watches for up to 0.3 s for a callback (a running device calls every block).
    bool deviceIsStuck();

private:
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    // The thread that calls back, when the device has one of its own (and not the message
    // thread, which is how a device driven by hand calls).
    bool hasOwnThread() const;
    bool threadHasEnded() const;

    juce::AudioDeviceManager& devices;

    // Written on the device's thread.
    std::atomic<uint64_t> blocks { 0 };
    std::atomic<uint32_t> starts { 0 };
    std::atomic<long> callbackThread { 0 };

    // The message thread's own.
    const long messageThread;
    juce::AudioIODevice* watched = nullptr;
    uint64_t blocksSeen = 0;
    uint32_t startsSeen = 0;
    double lastSignOfLife = 0.0;
    bool silent = false;
    bool retrying = false;
    juce::AudioDeviceManager::AudioDeviceSetup lostSetup;
    double nextRetry = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceWatchdog)
};
