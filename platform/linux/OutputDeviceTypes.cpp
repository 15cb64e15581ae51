#include "platform/OutputDeviceTypes.h"

#include "platform/linux/AlsaDeviceType.h"
#include "platform/linux/pipewire/PipeWireAudioIODeviceType.h"

#include <memory>

void addSystemOutputTypes (OutputHost& host)
{
    // The desktop's sound server when it answers, else ALSA's devices and the framework's others.
    host.addDeviceType ([] { return std::make_unique<PipeWireAudioIODeviceType>(); });
    host.addDeviceType ([] { return std::make_unique<AlsaDeviceType>(); });
}

bool discardsEverything (juce::AudioIODeviceType* type, const juce::String& deviceName)
{
    const auto* alsa = dynamic_cast<AlsaDeviceType*> (type);
    return alsa != nullptr && alsa->discardsEverything (deviceName);
}
