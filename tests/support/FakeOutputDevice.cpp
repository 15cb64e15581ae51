/*
 * Stands in for a sound card with a fixed format, driven by hand from the test's own thread.
 * openFakeOutput registers the device type and has the manager open the device through it. From
 * then on, play feeds blocks to whichever callback start has stored, and does nothing once stop
 * has cleared it. With no thread involved, the state needs no locks or atomics.
 */
#include "support/FakeOutputDevice.h"

#include <cmath>
#include <utility>

namespace testing_support
{
namespace
{
const juce::String fakeTypeName ("Fake");
const juce::String fakeDeviceName ("Fake output");

class FakeOutputType : public juce::AudioIODeviceType
{
public:
    FakeOutputType() : juce::AudioIODeviceType (fakeTypeName) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray (fakeDeviceName);
    }
    // Index 0 is the single output; -1 tells the manager there is no such input device.
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr && ! asInput ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        return outputName == fakeDeviceName ? new FakeOutputDevice() : nullptr;
    }
};
} // namespace

FakeOutputDevice::FakeOutputDevice() : juce::AudioIODevice (fakeDeviceName, fakeTypeName) {}
FakeOutputDevice::~FakeOutputDevice() { close(); }

void FakeOutputDevice::play (double seconds)
{
    juce::AudioBuffer<float> out (2, blockSize);
    // Rounded up to whole blocks of 10 ms: 0.015 s is 1.5 blocks, so 2 are played. The callback is
    // checked again before each block because the one before may have stopped the device.
    const auto blocks = (int) std::ceil (seconds * rate / blockSize);
    for (int i = 0; i < blocks && callback != nullptr; ++i)
        callback->audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, blockSize, {});
}

juce::StringArray FakeOutputDevice::getOutputChannelNames() { return { "Left", "Right" }; }
juce::StringArray FakeOutputDevice::getInputChannelNames() { return {}; }
juce::Array<double> FakeOutputDevice::getAvailableSampleRates() { return { rate }; }
juce::Array<int> FakeOutputDevice::getAvailableBufferSizes() { return { blockSize }; }
int FakeOutputDevice::getDefaultBufferSize() { return blockSize; }

juce::String FakeOutputDevice::open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double, int)
{
    // The requested rate and block size are ignored; the getters keep reporting the fixed ones,
    // and play uses those too.
    outputs = outputChannels;
    opened = true;
    return {};
}

void FakeOutputDevice::close()
{
    // Stopping first means the callback hears audioDeviceStopped while the device still counts as
    // open.
    stop();
    opened = false;
}

bool FakeOutputDevice::isOpen() { return opened; }

void FakeOutputDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (newCallback == nullptr)
        return;
    // The callback can query the device here and prepare itself; it is stored only afterwards, so
    // isPlaying is still false during this call.
    newCallback->audioDeviceAboutToStart (this);
    callback = newCallback;
}

void FakeOutputDevice::stop()
{
    // The pointer is cleared before the callback is told, so isPlaying is already false inside
    // audioDeviceStopped, and a second stop finds nothing to do.
    if (auto* previous = std::exchange (callback, nullptr))
        previous->audioDeviceStopped();
}

bool FakeOutputDevice::isPlaying() { return callback != nullptr; }
juce::String FakeOutputDevice::getLastError() { return {}; }
int FakeOutputDevice::getCurrentBufferSizeSamples() { return blockSize; }
double FakeOutputDevice::getCurrentSampleRate() { return rate; }
int FakeOutputDevice::getCurrentBitDepth() { return 32; }
juce::BigInteger FakeOutputDevice::getActiveOutputChannels() const { return outputs; }
juce::BigInteger FakeOutputDevice::getActiveInputChannels() const { return {}; }
int FakeOutputDevice::getOutputLatencyInSamples() { return 0; }
int FakeOutputDevice::getInputLatencyInSamples() { return 0; }

FakeOutputDevice* openFakeOutput (juce::AudioDeviceManager& manager)
{
    // The type must be registered before it can be selected by name. The manager owns the type and
    // the device, so the returned pointer is valid only while the manager keeps that device open.
    manager.addAudioDeviceType (std::make_unique<FakeOutputType>());
    manager.setCurrentAudioDeviceType (fakeTypeName, true);
    return dynamic_cast<FakeOutputDevice*> (manager.getCurrentAudioDevice());
}
} // namespace testing_support
