#pragma once

#include "audio/OutputHost.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <pthread.h>

#include <atomic>
#include <cstdint>

// Notices an output device that is lost while its manager still counts it as running, and
// keeps the engine's clock from running ahead of the wall clock meanwhile.
//
// The framework's devices fail in ways nobody reports: with its server gone, an ALSA device's
// thread blocks for good inside the driver, or leaves its loop after a failed write, or (through
// pipewire-alsa) spins on a plug-in that answers every write at once; a JACK device closes
// itself. So the watchdog stands between the device manager and the engine's player: on the
// audio thread it passes each block on and counts it, and it stops passing blocks on as soon
// as a device delivers them faster than real time; the screen asks it at each tick whether
// the device runs.
//
// A device that is lost counts as such within 2 s. One that can be closed without waiting on
// anything is closed at once and opened again every 2 s until it runs; one whose thread may be
// stuck inside its driver is never closed.
class DeviceWatchdog : public juce::AudioIODeviceCallback
{
public:
    // A device whose own thread has been silent this long counts as lost.
    static constexpr double silenceLimitMs = 1500.0;
    // A device that says it is not playing, or whose thread has ended, and has been silent
    // this long, counts as lost.
    static constexpr double stoppedLimitMs = 250.0;
    // A lost device that was closed is opened again this often.
    static constexpr double retryIntervalMs = 2000.0;
    // Blocks beyond this multiple of real time are not passed on, once an allowance of a
    // quarter of a second and eight blocks (what a device buffers when it starts) is used up;
    // the device then counts as lost. ALSA's null device, which plays nothing and takes every
    // block at once by design, is let run as fast as it goes.
    static constexpr double racingRate = 1.5;

    DeviceWatchdog (OutputHost& host, juce::AudioIODeviceCallback& player);
    ~DeviceWatchdog() override;

    // Once per tick of the screen: whether a device is open and playing as far as anyone can
    // tell. Closes a lost device that can be closed safely, and tries it again every 2 s.
    bool deviceRuns();

    // Whether the open device was found lost at the last tick, for whoever else offers Start.
    bool deviceLost() const noexcept { return lost; }

    // Whether the device found lost at the last tick is still open because its thread may be
    // stuck inside its driver.
    bool deviceHeld() const noexcept { return lost && heldDevice != nullptr; }

    // Leaves a held device to itself and opens the default output in a new manager beside it,
    // so that another device can be chosen without closing the held one.
    void leaveHeldDevice();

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
    void audioDeviceError (const juce::String& message) override;

    // Speakers that their type lists no more, while it lists others, were unplugged or went
    // with a server that came back without them: the type's default output takes their place,
    // as when speakers vanish while they play.
    void forgetVanishedSpeakers();
    // The thread that calls back, when the device has one of its own (and not the message
    // thread, which is how a device driven by hand calls).
    bool hasOwnThread() const;
    bool threadHasEnded() const;
    bool closesWithoutWaiting (juce::AudioIODevice& device, double quietMs) const;

    OutputHost& host;
    juce::AudioIODeviceCallback& player;
    const pthread_t messageThread;

    // Set on the message thread before the device calls back, then the audio thread's own.
    double samplePeriod = 0.0;
    double allowance = 0.0;
    double credit = 0.0;
    double lastCallback = -1.0;
    bool threadKnown = false;
    bool paced = false;
    bool discards = false;

    // Written on the device's thread.
    std::atomic<uint64_t> blocks { 0 };
    std::atomic<uint32_t> starts { 0 };
    std::atomic<long> callbackThread { 0 };
    std::atomic<bool> ownThread { false };
    std::atomic<bool> racing { false };
    std::atomic<bool> reportedLost { false };

    // The message thread's own.
    juce::AudioIODevice* watched = nullptr;
    juce::AudioIODevice* heldDevice = nullptr;
    uint64_t blocksSeen = 0;
    uint32_t startsSeen = 0;
    double lastSignOfLife = 0.0;
    bool lost = false;
    bool retrying = false;
    juce::AudioDeviceManager::AudioDeviceSetup lostSetup;
    double nextRetry = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceWatchdog)
};
