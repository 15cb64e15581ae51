#pragma once

#include "ui/DialogLook.h"
#include "ui/KeyFocusOutline.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The "Choose speakers" dialog: the framework's device selector working directly on the
// screen's device manager, so whatever the user picks there is used at once. It is drawn in
// the screen's light colours with the program's focus outline, speaks in plain words (each
// list named after the caption beside it, "No speakers" for the choice of none), and the
// dialog keeps to the selector's height as the selector shows and hides its advanced settings.
class SpeakerChooser : public juce::AudioDeviceSelectorComponent
{
public:
    explicit SpeakerChooser (juce::AudioDeviceManager& devices);
    ~SpeakerChooser() override;

    // Fills `options` with a new chooser on `devices`, owned by the dialog to come.
    static void prepare (juce::DialogWindow::LaunchOptions& options, juce::AudioDeviceManager& devices);

    // Opens the dialog, with the focus on its first control, and returns at once; the dialog
    // deletes itself and the chooser when the user dismisses it. The caller may delete it
    // earlier, while `devices` still exists.
    static juce::DialogWindow* open (juce::AudioDeviceManager& devices);

    // The choice of no output device, as the lists show it.
    static juce::String noSpeakers() { return "No speakers"; }

private:
    // The selector lays out its settings panel afresh when the advanced settings are shown or
    // hidden, but not itself: the panel's new height is taken up here.
    void childBoundsChanged (juce::Component* child) override;
    // The selector builds its lists afresh after every change of device: they are named again.
    struct DeviceChanges : juce::ChangeListener
    {
        explicit DeviceChanges (SpeakerChooser& chooser) : owner (chooser) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        SpeakerChooser& owner;
    };
    void nameControls();

    juce::AudioDeviceManager& deviceManager;
    DialogLook look;
    DeviceChanges deviceChanges { *this };
    KeyFocusOutline outline { *this };
    bool layingOut = false;
};
