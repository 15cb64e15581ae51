#include "audio/DeviceWatchdog.h"

#include <unistd.h>

namespace
{
long currentThread()
{
#if JUCE_LINUX || JUCE_BSD
    return (long) gettid();
#else
    return (long) (juce::pointer_sized_int) juce::Thread::getCurrentThreadId();
#endif
}

double now() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

DeviceWatchdog::DeviceWatchdog (juce::AudioDeviceManager& manager)
    : devices (manager), messageThread (currentThread()), lastSignOfLife (now())
{
    devices.addAudioCallback (this);
}

DeviceWatchdog::~DeviceWatchdog() { devices.removeAudioCallback (this); }

void DeviceWatchdog::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                       int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // The device manager adds what every callback writes: this one adds nothing.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    if (callbackThread.load (std::memory_order_relaxed) == 0)
        callbackThread.store (currentThread());
    blocks.fetch_add (1);
}

void DeviceWatchdog::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    callbackThread.store (0);
    starts.fetch_add (1);
}

void DeviceWatchdog::audioDeviceStopped() {}

bool DeviceWatchdog::hasOwnThread() const
{
    const long thread = callbackThread.load();
    return thread != 0 && thread != messageThread;
}

bool DeviceWatchdog::threadHasEnded() const
{
#if JUCE_LINUX
    // A thread that has returned leaves its process's task list at once, joined or not.
    return ! juce::File ("/proc/self/task/" + juce::String (callbackThread.load())).isDirectory();
#else
    return false;
#endif
}

bool DeviceWatchdog::deviceRuns()
{
    auto* device = devices.getCurrentAudioDevice();
    const double t = now();

    if (device == nullptr && retrying && t >= nextRetry)
    {
        nextRetry = t + retryIntervalMs;
        // The manager forgets the setup of a device that failed to open, so the lost one is kept.
        devices.setAudioDeviceSetup (lostSetup, false);
        device = devices.getCurrentAudioDevice();
    }
    if (device == nullptr)
        return false;
    retrying = false;

    const auto blocksNow = blocks.load();
    const auto startsNow = starts.load();
    if (device != watched || blocksNow != blocksSeen || startsNow != startsSeen)
    {
        watched = device;
        blocksSeen = blocksNow;
        startsSeen = startsNow;
        lastSignOfLife = t;
        silent = false;
        return true;
    }

    if (t - lastSignOfLife < silenceLimitMs || ! device->isOpen() || ! device->isPlaying() || ! hasOwnThread())
        return true;

    silent = true;
    if (threadHasEnded())
    {
        lostSetup = devices.getAudioDeviceSetup();
        devices.closeAudioDevice();
        retrying = true;
        nextRetry = t + retryIntervalMs;
    }
    return false;
}

bool DeviceWatchdog::deviceIsStuck()
{
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr || ! device->isOpen() || ! device->isPlaying() || ! hasOwnThread() || threadHasEnded())
        return false;

    const auto before = blocks.load();
    for (int waited = 0; waited < 300; waited += 10)
    {
        if (blocks.load() != before)
            return false;
        juce::Thread::sleep (10);
    }
    return true;
}
