#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <map>
#include <memory>

// The framework's ALSA devices as people know them: "default", the sound cards, the JACK bridge
// and whatever the user's own configuration defines. The entries that ALSA's plug-in packages
// add (rate converters, OSS, Speex, upmix and downmix, encoders, the sound servers' bridges,
// which the program reaches on their own) are left out of the lists; the devices themselves
// are the framework's.
class AlsaDeviceType : public juce::AudioIODeviceType
{
public:
    AlsaDeviceType();
    ~AlsaDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

    // Whether the device of this name plays into ALSA's null device, which takes whatever it
    // is given as fast as it is given.
    bool discardsEverything (const juce::String& deviceName) const;

private:
    bool shown (const juce::String& deviceName) const;
    juce::String idOf (const juce::String& deviceName) const;

    std::unique_ptr<juce::AudioIODeviceType> framework;
    // Each listed name's ALSA device name, and each device name's plug-in type.
    std::map<juce::String, juce::String> ids;
    std::map<juce::String, juce::String> pluginTypes;
    juce::StringArray outputs, inputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlsaDeviceType)
};
