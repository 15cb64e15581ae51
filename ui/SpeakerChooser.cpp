/*
 * Builds an output-only device selector and hands it to a dialog that owns it: open() goes through
 * prepare(), and later size changes among the selector's children trigger a fresh layout.
 */
#include "ui/SpeakerChooser.h"

#include "ui/Palette.h"

#include <utility>

// No inputs, one or two outputs, no MIDI options, channels listed as stereo pairs, advanced
// settings behind a button.
SpeakerChooser::SpeakerChooser (juce::AudioDeviceManager& devices)
    : juce::AudioDeviceSelectorComponent (devices, 0, 0, 1, 2, false, false, true, true)
{
    // The framework's dark scheme draws labels white, meant for a dark window.
    look.setColour (juce::Label::textColourId, Palette::heading());
    setLookAndFeel (&look);
}

SpeakerChooser::~SpeakerChooser()
{
    // The member `look` is destroyed before the base component, which must not still point to it.
    setLookAndFeel (nullptr);
}

void SpeakerChooser::childBoundsChanged (juce::Component* child)
{
    juce::AudioDeviceSelectorComponent::childBoundsChanged (child);
    // resized() can move the children and so re-enter here; the flag ends that nested call instead
    // of recursing.
    if (std::exchange (layingOut, true))
        return;
    resized();
    layingOut = false;
}

void SpeakerChooser::prepare (juce::DialogWindow::LaunchOptions& options, juce::AudioDeviceManager& devices)
{
    auto* chooser = new SpeakerChooser (devices);
    // Laid out, the selector fits its own height to the controls it shows.
    chooser->setSize (480, 320);

    options.content.setOwned (chooser);
    options.dialogTitle = "Choose speakers";
    options.dialogBackgroundColour = Palette::background();
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
}

juce::DialogWindow* SpeakerChooser::open (juce::AudioDeviceManager& devices)
{
    juce::DialogWindow::LaunchOptions options;
    prepare (options, devices);
    return options.launchAsync();
}
