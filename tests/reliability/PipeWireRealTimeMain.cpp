#include "RealTimeProbe.h"

#include "platform/linux/pipewire/PipeWireAudioIODeviceType.h"
#include "engine/SerovinEngine.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdio>
#include <memory>

// tessel-pipewire-rt: plays a session through the program's PipeWire device for a few seconds
// and counts every allocation and lock on the stream's real-time thread from its first block
// on: the server's buffer handling, the fixed-block adapter and the engine, cycle after cycle.
// Needs a PipeWire server with a session manager (tests/e2e/pipewire_realtime.sh starts one);
// exits 0 when nothing was counted, 1 when something was, 2 without a server.
namespace
{
class ArmedEngine : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        if (! armed)
        {
            rt_probe::armThisThread();
            armed = true;
        }
        if (disarm.load())
        {
            if (armed && ! disarmed)
                rt_probe::disarmThisThread();
            disarmed = true;
            return;
        }
        juce::AudioBuffer<float> block (outputs, numOutputs, numSamples);
        engine.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
        blocks.fetch_add (1);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        engine.prepareToPlay (device->getCurrentBufferSizeSamples(), device->getCurrentSampleRate());
        engine.command.store (1);
    }

    void audioDeviceStopped() override {}

    SerovinEngine engine;
    std::atomic<bool> disarm { false };
    std::atomic<long long> blocks { 0 };

private:
    bool armed = false;
    bool disarmed = false;
};
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    PipeWireAudioIODeviceType type;
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice (PipeWireAudioIODeviceType::defaultDeviceName, {}));
    if (device == nullptr)
    {
        std::fprintf (stderr, "no PipeWire server with a session manager answers\n");
        return 2;
    }
    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    const auto error = device->open ({}, outputs, 48000.0, 512);
    if (error.isNotEmpty())
    {
        std::fprintf (stderr, "the device did not open: %s\n", error.toRawUTF8());
        return 2;
    }

    ArmedEngine callback;
    rt_probe::resetCounts();
    device->start (&callback);
    juce::Thread::sleep (3000);
    callback.disarm.store (true);
    juce::Thread::sleep (200);
    device->stop();
    device->close();

    const auto counts = rt_probe::counts();
    const double seconds = (double) callback.blocks.load() * device->getCurrentBufferSizeSamples() / device->getCurrentSampleRate();
    std::printf ("%.2f s played at %.0f Hz in blocks of %d: %lld news, %lld deletes, %lld mallocs, %lld frees, %lld locks\n",
                 seconds, device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples(), counts.news,
                 counts.deletes, counts.mallocs, counts.frees, counts.locks);
    if (counts.total() != 0)
    {
        rt_probe::printFirstEvents (stderr);
        return 1;
    }
    return seconds > 2.0 ? 0 : 1;
}
