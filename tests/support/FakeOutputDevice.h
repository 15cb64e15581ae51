#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace testing_support
{
// A stereo output without hardware. Nothing runs on its own: `play` calls the device
// callback on the calling thread, as the device's audio thread would.
class FakeOutputDevice : public juce::AudioIODevice
{
public:
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 480;

    FakeOutputDevice();
    ~FakeOutputDevice() override;

    // Plays `seconds` worth of blocks.
    void play (double seconds);

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override;
    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;

private:
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger outputs;
    bool opened = false;
};

// Adds a device type with one fake output to `manager` and opens it as if the user had
// chosen it. Returns the open device, or null if the manager did not open it.
FakeOutputDevice* openFakeOutput (juce::AudioDeviceManager& manager);
} // namespace testing_support
