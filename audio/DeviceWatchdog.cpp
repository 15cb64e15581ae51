#include "audio/DeviceWatchdog.h"

#include "platform/OutputDeviceTypes.h"
#include "platform/ThreadIdentity.h"

#include <algorithm>
#include <chrono>

namespace
{
double now() { return juce::Time::getMillisecondCounterHiRes(); }

// Read through the vDSO: no system call on the audio thread.
double steadySeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The framework's ALSA device keeps the first error of its thread for good, however well it
// plays after it, so its "not playing" says nothing about whether its thread is stuck.
bool notPlayingMeansStopped (juce::AudioIODevice& device)
{
    return device.getTypeName() != "ALSA";
}
} // namespace

DeviceWatchdog::DeviceWatchdog (OutputHost& outputHost, juce::AudioIODeviceCallback& engineCallback)
    : host (outputHost), player (engineCallback), messageThread (pthread_self()), lastSignOfLife (now())
{
    host.setCallback (this);
}

DeviceWatchdog::~DeviceWatchdog() { host.setCallback (nullptr); }

void DeviceWatchdog::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                       int numOutputs, int numSamples,
                                                       const juce::AudioIODeviceCallbackContext& context)
{
    if (! threadKnown)
    {
        // Once per start: the thread's id for telling later whether it still exists.
        threadKnown = true;
        const bool own = ! pthread_equal (pthread_self(), messageThread);
        paced = own && samplePeriod > 0.0 && ! discards;
        ownThread.store (own);
        callbackThread.store (ThreadIdentity::current());
    }

    bool passOn = true;
    if (paced)
    {
        const double t = steadySeconds();
        if (lastCallback >= 0.0)
            credit = std::min (allowance, credit + racingRate * (t - lastCallback));
        lastCallback = t;
        const double seconds = samplePeriod * numSamples;
        passOn = ! racing.load (std::memory_order_relaxed) && credit >= seconds;
        if (passOn)
            credit -= seconds;
        else
            racing.store (true);
    }

    if (passOn)
        player.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
    else
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    blocks.fetch_add (1);
}

void DeviceWatchdog::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // The device calls back only after this returns, through a lock or a thread of its own
    // started afterwards, so these plain fields reach its thread in order.
    const double rate = device->getCurrentSampleRate();
    samplePeriod = rate > 0.0 ? 1.0 / rate : 0.0;
    allowance = 0.25 + 8.0 * samplePeriod * std::max (1, device->getCurrentBufferSizeSamples());
    discards = discardsEverything (host.devices().getCurrentDeviceTypeObject(), device->getName());
    credit = allowance;
    lastCallback = -1.0;
    threadKnown = false;
    racing.store (false);
    reportedLost.store (false);
    ownThread.store (false);
    callbackThread.store (0);
    starts.fetch_add (1);
    player.audioDeviceAboutToStart (device);
}

void DeviceWatchdog::audioDeviceStopped() { player.audioDeviceStopped(); }

void DeviceWatchdog::audioDeviceError (const juce::String& message)
{
    // A device that tells of its loss promises that closing it waits on nothing.
    reportedLost.store (true);
    player.audioDeviceError (message);
}

bool DeviceWatchdog::hasOwnThread() const
{
    return ownThread.load() && callbackThread.load() != 0;
}

bool DeviceWatchdog::threadHasEnded() const
{
    return ThreadIdentity::hasEnded (callbackThread.load());
}

bool DeviceWatchdog::closesWithoutWaiting (juce::AudioIODevice& device, double quietMs) const
{
    // Nothing runs in a device that is closed, has told of its loss, or whose thread has ended;
    // a racing device's thread is running round its loop and sees that it is to stop.
    if (! device.isOpen() || reportedLost.load() || racing.load())
        return true;
    if (! hasOwnThread())
        return true;
    if (threadHasEnded())
        return true;
    return quietMs >= stoppedLimitMs && ! device.isPlaying() && notPlayingMeansStopped (device);
}

void DeviceWatchdog::forgetVanishedSpeakers()
{
    auto* type = host.devices().getCurrentDeviceTypeObject();
    if (type == nullptr)
        return;
    const auto names = type->getDeviceNames (false);
    if (! names.isEmpty() && ! names.contains (lostSetup.outputDeviceName))
        lostSetup.outputDeviceName = names[juce::jmax (0, type->getDefaultDeviceIndex (false))];
}

bool DeviceWatchdog::deviceRuns()
{
    auto& devices = host.devices();
    auto* device = devices.getCurrentAudioDevice();
    const double t = now();

    if (device == nullptr && retrying && t >= nextRetry)
    {
        nextRetry = t + retryIntervalMs;
        // The manager forgets the setup of a device that failed to open, so the lost one is kept.
        forgetVanishedSpeakers();
        devices.setAudioDeviceSetup (lostSetup, false);
        device = devices.getCurrentAudioDevice();
    }
    if (device == nullptr)
    {
        lost = false;
        heldDevice = nullptr;
        return false;
    }
    retrying = false;

    const auto blocksNow = blocks.load();
    const auto startsNow = starts.load();
    if (device != watched || startsNow != startsSeen || blocksNow != blocksSeen)
    {
        if (device != watched || startsNow != startsSeen)
            heldDevice = nullptr;
        watched = device;
        blocksSeen = blocksNow;
        startsSeen = startsNow;
        lastSignOfLife = t;
    }
    const double quiet = t - lastSignOfLife;

    const bool stopped = ! device->isOpen() || racing.load() || reportedLost.load()
                         || (quiet >= stoppedLimitMs
                             && ((! device->isPlaying() && notPlayingMeansStopped (*device))
                                 || (hasOwnThread() && threadHasEnded())));
    const bool silent = quiet >= silenceLimitMs && hasOwnThread();
    lost = stopped || silent;
    if (! lost)
    {
        heldDevice = nullptr;
        return true;
    }

    if (heldDevice == device)
        return false;
    if (! closesWithoutWaiting (*device, quiet))
    {
        heldDevice = device;
        return false;
    }
    lostSetup = devices.getAudioDeviceSetup();
    devices.closeAudioDevice();
    watched = nullptr;
    heldDevice = nullptr;
    retrying = true;
    nextRetry = t + retryIntervalMs;
    return false;
}

void DeviceWatchdog::leaveHeldDevice()
{
    if (! deviceHeld())
        return;
    lostSetup = host.devices().getAudioDeviceSetup();
    host.leaveDevice();
    watched = nullptr;
    heldDevice = nullptr;
    lost = false;
    // The new manager opens the same device again, else the default output; without either it
    // keeps trying the lost device.
    retrying = host.devices().getCurrentAudioDevice() == nullptr;
    nextRetry = now() + retryIntervalMs;
}

bool DeviceWatchdog::deviceIsStuck()
{
    auto* device = host.devices().getCurrentAudioDevice();
    if (device == nullptr || ! device->isOpen() || ! device->isPlaying() || ! hasOwnThread() || threadHasEnded()
        || racing.load() || reportedLost.load())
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
