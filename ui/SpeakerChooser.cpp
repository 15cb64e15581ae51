#include "ui/SpeakerChooser.h"

#include "ui/Palette.h"

#include <juce_audio_utils/juce_audio_utils.h>

void SpeakerChooser::prepare (juce::DialogWindow::LaunchOptions& options, juce::AudioDeviceManager& devices)
{
    auto* selector = new juce::AudioDeviceSelectorComponent (devices, 0, 0, 1, 2, false, false, true, true);
    selector->setSize (480, 320);

    options.content.setOwned (selector);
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
