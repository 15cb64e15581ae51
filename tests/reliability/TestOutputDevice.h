#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <thread>

// An output without hardware that runs its callback on its own thread, a little faster than
// real time (below what counts as racing), so that stopping, restarting and changing it race
// a running engine. It offers 44.1, 48 and 96 kHz, blocks of 16 to 4096 samples, and comes as
// a stereo and a mono device. Every sample it is given is checked: finite and below the
// engine's 0.55.
class TestOutputDevice : public juce::AudioIODevice
{
public:
    static const juce::String typeName;
    static const juce::String stereoName;
    static const juce::String monoName;

    TestOutputDevice (const juce::String& name, int numChannels);
    ~TestOutputDevice() override;

    // How a running device goes wrong while it still counts as open: the device given, or the
    // first whose thread sees it, so that a device opened later plays properly:
    // - blockThread: the thread blocks between two blocks until `fault` is `none` again or the
    //   device stops (stopping it then waits as long);
    // - endThread: the thread ends, and the device still says it is playing;
    // - stopPlaying: the thread ends, and the device says it is not playing;
    // - race: the thread calls back as fast as it can, as a plug-in answering every write at once;
    // - runFast: the thread calls back at `fastPace` times real time, as a clock that runs wrong,
    //   fast enough to count as racing though it keeps a pace;
    // - reportLoss: the device tells its callback of an error and stops calling back, its
    //   thread idling until it is stopped.
    enum class Fault { none, blockThread, endThread, stopPlaying, race, runFast, reportLoss };
    static void setFault (Fault kind, juce::AudioIODevice* device = nullptr);
    // How many times real time the device plays when nothing is wrong.
    static constexpr double pace = 1.25;
    static constexpr double fastPace = 3.0;
    // The next this many opens fail, as a device whose server is gone would.
    static std::atomic<int> refusedOpens;
    static std::atomic<int> openAttempts;
    static std::atomic<int> closes;
    // Whether the type lists the mono device, which can be unplugged: unlisted, it cannot open.
    static std::atomic<bool> monoListed;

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
    bool isPlaying() override { return callback != nullptr && ! stoppedPlaying.load(); }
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
    // Whether this device's thread takes the fault that is set: the first one to see it does.
    bool takes (Fault kind);

    const int channels;
    juce::BigInteger active;
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> stopping { false };
    std::atomic<bool> stoppedPlaying { false };
    static std::atomic<Fault> fault;
    static std::atomic<TestOutputDevice*> faulty;
    std::thread thread;
};
