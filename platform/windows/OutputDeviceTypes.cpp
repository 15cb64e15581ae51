#include "platform/OutputDeviceTypes.h"

// The framework's own types are Windows' own: WASAPI (shared, exclusive and low-latency) and
// DirectSound, which the output host adds after any of the system's; there is nothing to add.
void addSystemOutputTypes (OutputHost&) {}

bool discardsEverything (juce::AudioIODeviceType*, const juce::String&)
{
    return false;
}
