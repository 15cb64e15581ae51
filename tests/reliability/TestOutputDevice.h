#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <thread>

// An output without hardware that runs its callback on its own thread, as fast as the
// callback allows, so that stopping, restarting and changing it race a running engine.
// It offers 44.1, 48 and 96 kHz, blocks of 16 to 4096 samples, and comes as a stereo and a
// mono device. Every sample it is given is checked: finite and below the engine's 0.55.
class TestOutputDevice : public juce::AudioIODevice
{
public:
    static const juce::String typeName;
    static const juce::String stereoName;
    static const juce::String monoName;

    TestOutputDevice (const juce::String& name, int numChannels);
    ~TestOutputDevice() override;

    // How a running device falls silent while it still counts as open and playing: its
    // thread blocks between two blocks until `silence` is `none` again or the device stops, or
    // it ends (taken by the first thread that sees it, so a device opened later plays again).
    enum class Silence { none, blockThread, endThread };
    static std::atomic<Silence> silence;
    // The next this many opens fail, as a device whose server is gone would.
    static std::atomic<int> refusedOpens;
    static std::atomic<int> openAttempts;

    // Counted over every device of the process.
    static std::atomic<long long> blocksPlayed;
    static std::atomic<long long> badSamples;
    static std::atomic<long long> monoBlocks;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0, 96000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 16, 64, 512, 4096 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int blockSize) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // The device type that lists both devices; the stereo one is the default.
    static std::unique_ptr<juce::AudioIODeviceType> createType();

private:
    void play();

    const int channels;
    juce::BigInteger active;
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> stopping { false };
    std::thread thread;
};
