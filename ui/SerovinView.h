#pragma once

#include "engine/SerovinEngine.h"
#include "engine/SessionSound.h"
#include "ui/CalmLook.h"
#include "ui/DeviceWatchdog.h"
#include "ui/SettingsPath.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The one screen of the program. It owns the audio side and talks to the engine only
// through its control block: choices are stored there as they are made, the start button
// posts commands, and a 20 Hz timer reads status and elapsed time back.
class SerovinView : public juce::Component,
                    public juce::Timer
{
public:
    SerovinView();
    ~SerovinView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    void savePreferences();

    // Lets the audio side be observed and driven from outside the screen.
    SerovinEngine& getAudioEngine() noexcept { return audioEngine; }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    DeviceWatchdog& getDeviceWatchdog() noexcept { return deviceWatchdog; }

private:
    void loadPreferences();

    CalmLook calmLook;
    SerovinEngine audioEngine;
    juce::AudioDeviceManager deviceManager;
    juce::AudioSourcePlayer player;
    DeviceWatchdog deviceWatchdog { deviceManager };
    SettingsPath settingsPath;
    std::unique_ptr<juce::PropertiesFile> preferences;
    juce::Label statusLabel;
    juce::TextButton soundButtons[sessionSoundCount];

public:
    // Public because the root displays it below the scrolling column; the screen still
    // configures and owns it.
    juce::TextButton startButton;

private:
    juce::TextButton speakersButton;
    juce::Slider volumeSlider;
    juce::Slider reverbSlider;
    juce::Slider delaySlider;
    juce::ComboBox lengthBox;
    juce::Component::SafePointer<juce::DialogWindow> speakerDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SerovinView)
};
