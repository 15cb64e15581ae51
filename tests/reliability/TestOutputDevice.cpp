#include "TestOutputDevice.h"

#include "engine/SerovinEngine.h"
#include "support/SessionFigures.h"

#include <algorithm>
#include <chrono>
#include <cmath>

const juce::String TestOutputDevice::typeName ("Reliability test");
const juce::String TestOutputDevice::stereoName ("Stereo test output");
const juce::String TestOutputDevice::monoName ("Mono test output");

// The fault in force and the device bound to it. While the device is null, the first playing
// thread to ask claims the fault.
std::atomic<TestOutputDevice::Fault> TestOutputDevice::fault { TestOutputDevice::Fault::none };
std::atomic<TestOutputDevice*> TestOutputDevice::faulty { nullptr };
std::atomic<int> TestOutputDevice::refusedOpens { 0 };
std::atomic<int> TestOutputDevice::openAttempts { 0 };
std::atomic<int> TestOutputDevice::closes { 0 };
std::atomic<bool> TestOutputDevice::monoListed { true };
std::atomic<long long> TestOutputDevice::blocksPlayed { 0 };
std::atomic<long long> TestOutputDevice::badSamples { 0 };
std::atomic<long long> TestOutputDevice::monoBlocks { 0 };

namespace
{
class TestOutputType : public juce::AudioIODeviceType
{
public:
    TestOutputType() : juce::AudioIODeviceType (TestOutputDevice::typeName) {}

    // Nothing to scan: getDeviceNames builds its list from monoListed at each call.
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        if (wantInputNames)
            return {};
        if (! TestOutputDevice::monoListed.load())
            return { TestOutputDevice::stereoName };
        return { TestOutputDevice::stereoName, TestOutputDevice::monoName };
    }
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        if (device == nullptr || asInput)
            return -1;
        return device->getName() == TestOutputDevice::monoName ? 1 : 0;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        if (outputName == TestOutputDevice::stereoName)
            return new TestOutputDevice (outputName, 2);
        if (outputName == TestOutputDevice::monoName && TestOutputDevice::monoListed.load())
            return new TestOutputDevice (outputName, 1);
        return nullptr;
    }
};
} // namespace

TestOutputDevice::TestOutputDevice (const juce::String& deviceName, int numChannels)
    : juce::AudioIODevice (deviceName, typeName), channels (numChannels)
{
}

// close joins the thread; destroying a std::thread that is still joinable would terminate the
// process.
TestOutputDevice::~TestOutputDevice() { close(); }

std::unique_ptr<juce::AudioIODeviceType> TestOutputDevice::createType() { return std::make_unique<TestOutputType>(); }

juce::StringArray TestOutputDevice::getOutputChannelNames()
{
    if (channels == 1)
        return { "Mono" };
    return { "Left", "Right" };
}

juce::String TestOutputDevice::open (const juce::BigInteger&, const juce::BigInteger& outputs, double rate, int size)
{
    // The playing thread reads blockSize without a lock, so it must have ended before the settings
    // below change.
    stop();
    openAttempts.fetch_add (1);
    if (refusedOpens.load() > 0)
    {
        refusedOpens.fetch_sub (1);
        opened = false;
        return "the test output refuses to open";
    }
    active = outputs;
    // Drops requested channels the device lacks: on the mono device, a request for bits 0 and 1
    // keeps bit 0 only, and play then renders one channel.
    active.setRange (channels, 64, false);
    sampleRate = rate > 0.0 ? rate : 48000.0;
    blockSize = size > 0 ? size : getDefaultBufferSize();
    opened = true;
    return {};
}

void TestOutputDevice::close()
{
    if (opened)
        closes.fetch_add (1);
    stop();
    opened = false;
    // Gives up the fault only if this device holds it. A failed exchange overwrites its first
    // argument, hence the local copy.
    TestOutputDevice* self = this;
    faulty.compare_exchange_strong (self, nullptr);
}

void TestOutputDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (newCallback == nullptr || callback != nullptr)
        return;
    // The callback is told before the thread exists, so no block can reach it earlier.
    newCallback->audioDeviceAboutToStart (this);
    callback = newCallback;
    stopping = false;
    stoppedPlaying = false;
    thread = std::thread ([this] { play(); });
}

void TestOutputDevice::stop()
{
    if (callback == nullptr)
        return;
    // The order matters: play uses callback until it returns, and audioDeviceStopped must not
    // overlap a block. A thread that a fault has already ended is still joinable, so join just
    // returns at once.
    stopping = true;
    thread.join();
    auto* previous = callback;
    callback = nullptr;
    stoppedPlaying = false;
    previous->audioDeviceStopped();
}

void TestOutputDevice::setFault (Fault kind, juce::AudioIODevice* device)
{
    // Stored before the fault, so a thread that sees the new kind also finds its device. With no
    // device, or one of another class, this is null and the fault is open to the first taker.
    faulty = dynamic_cast<TestOutputDevice*> (device);
    fault = kind;
}

bool TestOutputDevice::takes (Fault kind)
{
    if (fault.load() != kind)
        return false;
    // Claims the fault if it is free. On failure the exchange puts the current holder into none,
    // so a device that already holds a lasting fault still gets true.
    TestOutputDevice* none = nullptr;
    if (! faulty.compare_exchange_strong (none, this) && none != this)
        return false;
    // A fault that happens once is over when taken; one that lasts stays with its device.
    if (kind == Fault::endThread || kind == Fault::stopPlaying || kind == Fault::reportLoss)
        return fault.compare_exchange_strong (kind, Fault::none);
    return true;
}

void TestOutputDevice::play()
{
    using Clock = std::chrono::steady_clock;
    const int numChannels = active.countNumberOfSetBits();
    juce::AudioBuffer<float> out (juce::jmax (1, numChannels), blockSize);
    const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate / pace));
    const auto fastPeriod = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate / fastPace));
    auto due = Clock::now();
    auto idle = [this] {
        while (! stopping.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    };
    while (! stopping.load())
    {
        if (takes (Fault::endThread))
            return;
        if (takes (Fault::stopPlaying))
        {
            stoppedPlaying = true;
            return;
        }
        if (takes (Fault::reportLoss))
        {
            callback->audioDeviceError ("the test output lost its server");
            idle();
            break;
        }
        while (takes (Fault::blockThread) && ! stopping.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        if (stopping.load())
            break;

        out.clear();
        callback->audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), numChannels, blockSize, {});
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = out.getSample (ch, i);
                if (! std::isfinite (x) || std::abs (x) >= testing_support::outputGain)
                    badSamples.fetch_add (1);
            }
        blocksPlayed.fetch_add (1);
        if (numChannels == 1)
            monoBlocks.fetch_add (1);

        if (takes (Fault::race))
            continue;
        // A device held up keeps its pace from where it resumes, without catching up.
        const auto step = takes (Fault::runFast) ? fastPeriod : period;
        due = std::max (due + step, Clock::now() - step);
        std::this_thread::sleep_until (due);
    }
}
