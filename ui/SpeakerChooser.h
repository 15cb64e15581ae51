#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The "Choose speakers" dialog: the framework's device selector working directly on the
// screen's device manager, so whatever the user picks there is used at once. Its labels are
// drawn in the screen's colours on the dialog's pale background, and the dialog keeps to the
// selector's height as the selector shows and hides its advanced settings.
class SpeakerChooser : public juce::AudioDeviceSelectorComponent
{
public:
    explicit SpeakerChooser (juce::AudioDeviceManager& devices);
    ~SpeakerChooser() override;

    // Fills `options` with a new chooser on `devices`, owned by the dialog to come.
    static void prepare (juce::DialogWindow::LaunchOptions& options, juce::AudioDeviceManager& devices);

    // Opens the dialog and returns at once; the dialog deletes itself and the chooser when
    // the user dismisses it. The caller may delete it earlier, while `devices` still exists.
    static juce::DialogWindow* open (juce::AudioDeviceManager& devices);

private:
    // The selector lays out its settings panel afresh when the advanced settings are shown or
    // hidden, but not itself: the panel's new height is taken up here.
    void childBoundsChanged (juce::Component* child) override;

    juce::LookAndFeel_V4 look;
    bool layingOut = false;
};
