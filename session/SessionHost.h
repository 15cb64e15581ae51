#pragma once

#include "audio/DeviceWatchdog.h"
#include "audio/OutputHost.h"
#include "session/DeviceEnding.h"
#include "engine/SerovinEngine.h"
#include "engine/SessionChoices.h"
#include "session/SettingsPath.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The audio side of the session and the settings that keep its choices: the engine, the output
// host with the device types of this system, the player and the watchdog between them, and the
// settings file. The screen holds one and only shows and asks; whoever else follows the
// session (the desktop's services, a launch's options) reaches the engine through it.
class SessionHost
{
public:
    // Opens the system's default output and loads the settings into the engine's control block.
    SessionHost();
    ~SessionHost();

    SerovinEngine& engine() noexcept { return audioEngine; }
    const SerovinEngine& engine() const noexcept { return audioEngine; }
    juce::AudioDeviceManager& devices() noexcept { return outputHost.devices(); }
    OutputHost& output() noexcept { return outputHost; }
    DeviceWatchdog& watchdog() noexcept { return deviceWatchdog; }
    // The engine's field of an amount: volume, reverb or delay.
    std::atomic<float>& amountField (SessionSetting amount) noexcept;
    // The engine's choices as the settings file stores them, in the file's order.
    juce::StringPairArray storedChoices();

    // At every tick of the screen: whether the device runs, as the watchdog counts it, and
    // whether it ended the session that played.
    bool followDevice();
    bool sessionEndedByDevice() const noexcept { return deviceEnding.endedSession(); }

    // Takes the engine off the device: nothing plays from here on.
    void detach();

    // Writes the engine's current choices to the settings file, unless the path is unfit for
    // one (then false); problems are told on stderr.
    bool saveSettings();

private:
    void loadSettings();

    SerovinEngine audioEngine;
    // The device manager in use, held with the ones left behind beside a device that hangs.
    OutputHost outputHost;
    juce::AudioSourcePlayer player;
    DeviceWatchdog deviceWatchdog { outputHost, player };
    DeviceEnding deviceEnding;
    juce::String speakersAtLastTick;
    SettingsPath settingsPath;
    std::unique_ptr<juce::PropertiesFile> preferences;

    JUCE_DECLARE_NON_COPYABLE (SessionHost)
};
