#pragma once

#include "platform/linux/pipewire/PipeWireConnection.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <string>
#include <vector>

// The speakers the desktop's sound server offers: "System default", which the session manager
// routes and moves when the default changes, then every audio sink under the name the desktop
// shows for it. The list follows the server while it runs; without a server it is empty, and
// the framework's own device types below this one take over.
class PipeWireAudioIODeviceType : public juce::AudioIODeviceType,
                                  private juce::AsyncUpdater
{
public:
    static constexpr const char* typeName = "PipeWire";
    static constexpr const char* defaultDeviceName = "System default";

    PipeWireAudioIODeviceType();
    ~PipeWireAudioIODeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    struct Entry
    {
        juce::String name;
        std::string node;
    };

    void handleAsyncUpdate() override;
    bool update();

    std::shared_ptr<PipeWireConnection> connection;
    // The message thread's copy of what the server offers.
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PipeWireAudioIODeviceType)
};
