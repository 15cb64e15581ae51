#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The "Choose speakers" dialog: the framework's device selector working directly on the
// screen's device manager, so whatever the user picks there is used at once.
class SpeakerChooser
{
public:
    // Fills `options` with a new selector on `devices`, owned by the dialog to come.
    static void prepare (juce::DialogWindow::LaunchOptions& options, juce::AudioDeviceManager& devices);

    // Opens the dialog and returns at once; the dialog deletes itself and the selector when
    // the user dismisses it. The caller may delete it earlier, while `devices` still exists.
    static juce::DialogWindow* open (juce::AudioDeviceManager& devices);
};
