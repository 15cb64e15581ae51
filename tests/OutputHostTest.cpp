#include "platform/linux/AlsaDeviceType.h"
#include "audio/OutputHost.h"
#include "support/FakeOutputDevice.h"

#include <gtest/gtest.h>

namespace
{
class FakeType : public juce::AudioIODeviceType
{
public:
    FakeType() : juce::AudioIODeviceType ("Fake") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray ("Fake output");
    }
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        // The type has a single output, so whatever non-null output device is asked about has
        // index 0; -1 means no such device.
        return device != nullptr && ! asInput ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String&) override
    {
        // An unknown output name gives null, so a device can appear only if the host asks for the
        // listed name.
        return output == "Fake output" ? new testing_support::FakeOutputDevice() : nullptr;
    }
};

class Counting : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                           const juce::AudioIODeviceCallbackContext&) override {}
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        ++starts;
        last = device;
    }
    void audioDeviceStopped() override { ++stops; }

    int starts = 0, stops = 0;
    juce::AudioIODevice* last = nullptr;
};

juce::StringArray typeNames (juce::AudioDeviceManager& manager)
{
    juce::StringArray names;
    for (auto* type : manager.getAvailableDeviceTypes())
        names.add (type->getTypeName());
    return names;
}

TEST (OutputHost, PutsItsOwnTypesFirstInPlaceOfTheFrameworksAndLeavesADeviceBehindUntouched)
{
    OutputHost host;
    host.addDeviceType ([] { return std::make_unique<FakeType>(); });
    host.addDeviceType ([] { return std::make_unique<AlsaDeviceType>(); });
    Counting callback;
    host.setCallback (&callback);
    host.openDefault();

    const auto names = typeNames (host.devices());
    ASSERT_GE (names.size(), 2);
    EXPECT_EQ (names[0], "Fake");
    EXPECT_EQ (names[1], "ALSA");
    EXPECT_NE (dynamic_cast<AlsaDeviceType*> (host.devices().getAvailableDeviceTypes()[1]), nullptr);
    // The search starts at index 2, past the two registered types, and -1 means no further match.
    EXPECT_EQ (names.indexOf ("ALSA", false, 2), -1) << "the framework's own ALSA type is listed too";

    auto* first = &host.devices();
    auto* device = first->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (callback.last, device);
    EXPECT_EQ (callback.starts, 1);

    // Left behind: the old manager keeps its device open and playing, without the callback;
    // a new one with the same types opens the same speakers and takes the callback along.
    host.leaveDevice();
    EXPECT_EQ (host.devicesLeft(), 1);
    EXPECT_NE (&host.devices(), first);
    EXPECT_TRUE (device->isOpen());
    EXPECT_TRUE (device->isPlaying());
    EXPECT_EQ (first->getCurrentAudioDevice(), device);
    EXPECT_EQ (typeNames (host.devices()), names);
    auto* beside = host.devices().getCurrentAudioDevice();
    ASSERT_NE (beside, nullptr);
    EXPECT_NE (beside, device);
    EXPECT_EQ (beside->getName(), "Fake output");
    // Leaving the device stops the callback once on the old one and starts it once on the new one,
    // hence one stop against two starts.
    EXPECT_EQ (callback.stops, 1);
    EXPECT_EQ (callback.starts, 2);
    EXPECT_EQ (callback.last, beside);

    // The callback is declared after the host and so destroyed before it; detaching it here keeps
    // the host from holding a dangling pointer.
    host.setCallback (nullptr);
    EXPECT_EQ (callback.stops, 2);
}
} // namespace
