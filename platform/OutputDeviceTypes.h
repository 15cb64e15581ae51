#pragma once

#include "audio/OutputHost.h"

// The output device types of the system the program is built for, handed to `host` in the
// order the speaker chooser lists them: the first is the one a start opens when it answers.
// Each system's room implements it; the framework's own types follow where they are not
// replaced.
void addSystemOutputTypes (OutputHost& host);

// Whether the device of this name, of the type given, plays into a sink that takes whatever it
// is given as fast as it is given (ALSA's null device), so that its pace tells nothing of a
// device that races.
bool discardsEverything (juce::AudioIODeviceType* type, const juce::String& deviceName);
