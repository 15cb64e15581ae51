#include "audio/OutputHost.h"
#include "platform/linux/pipewire/PipeWireAudioIODevice.h"
#include "platform/linux/pipewire/PipeWireAudioIODeviceType.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
// A runtime folder where no server listens: the machine has the library but no PipeWire.
// Whatever the environment named before comes back afterwards.
class NoServer
{
public:
    NoServer() : folder (testing_support::uniqueTemporaryFolder ("serovin-no-pipewire"))
    {
        folder.createDirectory();
        // Both values are saved before either variable is changed, since the destructor relies on
        // them. The remote is unset because it could name another server.
        keep ("PIPEWIRE_RUNTIME_DIR", runtimeDir);
        keep ("PIPEWIRE_REMOTE", remote);
        setenv ("PIPEWIRE_RUNTIME_DIR", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("PIPEWIRE_REMOTE");
    }
    ~NoServer()
    {
        restore ("PIPEWIRE_RUNTIME_DIR", runtimeDir);
        restore ("PIPEWIRE_REMOTE", remote);
        folder.deleteRecursively();
    }

private:
    struct Saved
    {
        bool set = false;
        std::string value;
    };

    static void keep (const char* name, Saved& saved)
    {
        // The value is copied into a string, as the pointer from getenv may not survive a later
        // setenv. A null pointer leaves set false, which keeps an unset variable apart from an
        // empty one.
        if (const char* value = std::getenv (name))
            saved = { true, value };
    }

    static void restore (const char* name, const Saved& saved)
    {
        if (saved.set)
            setenv (name, saved.value.c_str(), 1);
        else
            unsetenv (name);
    }

    juce::File folder;
    Saved runtimeDir, remote;
};

TEST (PipeWireDeviceType, ListsNothingAndOpensNothingWithoutAServer)
{
    NoServer noServer;
    PipeWireAudioIODeviceType type;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    type.scanForDevices();
    // No server answers at once; the program's start does not wait for one.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 500.0);
    EXPECT_TRUE (type.getDeviceNames (false).isEmpty());
    EXPECT_TRUE (type.getDeviceNames (true).isEmpty());
    EXPECT_EQ (type.createDevice (PipeWireAudioIODeviceType::defaultDeviceName, {}), nullptr);
}

TEST (PipeWireDeviceType, ComesBeforeTheFrameworkTypesWhichTheManagerOpensWithoutAServer)
{
    // Declared first and so destroyed last: the environment stays changed until both managers are
    // gone.
    NoServer noServer;
    juce::AudioDeviceManager plain;
    juce::StringArray frameworkTypes;
    for (auto* type : plain.getAvailableDeviceTypes())
        frameworkTypes.add (type->getTypeName());
    ASSERT_FALSE (frameworkTypes.isEmpty());

    // As the screen registers it.
    OutputHost host;
    host.addDeviceType ([] { return std::make_unique<PipeWireAudioIODeviceType>(); });
    host.openDefault();
    auto& manager = host.devices();
    juce::StringArray types;
    for (auto* type : manager.getAvailableDeviceTypes())
        types.add (type->getTypeName());
    juce::StringArray expected { PipeWireAudioIODeviceType::typeName };
    expected.addArray (frameworkTypes);
    EXPECT_EQ (types, expected) << types.joinIntoString (", ");

    // A plain manager asked for two outputs shows which type the framework picks on this machine.
    // The host must arrive at the same one after PipeWire offers no device.
    plain.initialise (0, 2, nullptr, true, {}, nullptr);
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), plain.getCurrentAudioDeviceType());
}
} // namespace

// The quantum asked decides how often the server wakes every stream, and how long a Start or an
// amount waits to be heard.
TEST (PipeWireDevice, AsksTheLongestPowerOfTwoCycleOfAtMost50ms)
{
    struct Case
    {
        uint32_t rate;
        int block;
        int quantum;
    };
    for (const auto& c : { Case { 48000, 512, 2048 }, Case { 44100, 512, 2048 }, Case { 96000, 512, 4096 },
                           Case { 192000, 512, 8192 }, Case { 32000, 512, 1024 }, Case { 8000, 128, 256 },
                           Case { 8000, 512, 512 }, Case { 48000, 2048, 2048 } })
    {
        const int quantum = PipeWireAudioIODevice::quantumFor (c.rate, c.block);
        EXPECT_EQ (quantum, c.quantum) << c.rate << " Hz, blocks of " << c.block;
        EXPECT_LE ((double) quantum / c.rate, 0.05 + (double) c.block / c.rate);
    }
}
