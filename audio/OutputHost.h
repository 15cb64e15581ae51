#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <vector>

// The device manager that the program plays through, and the ones it has walked away from.
//
// A device whose thread is stuck inside its driver can be neither closed nor replaced in its
// manager: both close it, and closing it waits on that thread or frees the driver's handle
// under its blocked call, which ends the process. So a new manager is opened beside it and
// the old one, with its device, is left alone for good.
class OutputHost
{
public:
    using TypeMaker = std::function<std::unique_ptr<juce::AudioIODeviceType>()>;

    OutputHost();
    ~OutputHost();

    juce::AudioDeviceManager& devices() noexcept { return *current; }

    // A device type for the manager in use and every one opened after it. Types added before
    // `openDefault` come first, in the order added, and take the place of a framework type of
    // the same name; later ones come last.
    void addDeviceType (TypeMaker makeType);

    // Opens the system's default output: no inputs, two outputs, no saved state. A failure
    // leaves the manager without a device, which is how it shows.
    void openDefault();

    // The one callback of the manager in use, which follows it to the next manager; null
    // detaches it.
    void setCallback (juce::AudioIODeviceCallback* callback);

    // Leaves the manager in use and its device to themselves, untouched, and opens the same
    // device again in a new manager with the callback attached (the default output if that
    // fails).
    void leaveDevice();

    // How many managers have been left behind.
    int devicesLeft() const noexcept { return (int) left.size(); }

private:
    std::unique_ptr<juce::AudioDeviceManager> makeManager() const;

    std::vector<TypeMaker> typeMakers;
    std::unique_ptr<juce::AudioDeviceManager> current;
    juce::AudioIODeviceCallback* callback = nullptr;
    bool opened = false;
    // Never deleted: deleting a manager closes its device.
    std::vector<juce::AudioDeviceManager*> left;

    JUCE_DECLARE_NON_COPYABLE (OutputHost)
};
