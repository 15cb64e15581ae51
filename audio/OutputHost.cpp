#include "audio/OutputHost.h"

OutputHost::OutputHost() : current (makeManager()) {}

OutputHost::~OutputHost()
{
    setCallback (nullptr);
}

std::unique_ptr<juce::AudioDeviceManager> OutputHost::makeManager() const
{
    auto manager = std::make_unique<juce::AudioDeviceManager>();
    if (typeMakers.empty())
        return manager;

    // A manager given a type of its own creates none of the framework's, so they are added
    // after ours, from the list it would have made by itself.
    juce::StringArray ours;
    for (const auto& makeType : typeMakers)
    {
        auto type = makeType();
        ours.add (type->getTypeName());
        manager->addAudioDeviceType (std::move (type));
    }
    juce::OwnedArray<juce::AudioIODeviceType> frameworkTypes;
    manager->createAudioDeviceTypes (frameworkTypes);
    for (auto* type : frameworkTypes)
    {
        std::unique_ptr<juce::AudioIODeviceType> owned (type);
        if (! ours.contains (owned->getTypeName()))
            manager->addAudioDeviceType (std::move (owned));
    }
    frameworkTypes.clear (false);
    return manager;
}

void OutputHost::addDeviceType (TypeMaker makeType)
{
    typeMakers.push_back (std::move (makeType));
    if (opened)
        current->addAudioDeviceType (typeMakers.back()());
}

void OutputHost::openDefault()
{
    if (! opened)
    {
        // The types are in place only now, so the manager is made afresh with all of them.
        auto* attached = callback;
        setCallback (nullptr);
        current = makeManager();
        opened = true;
        setCallback (attached);
    }
    current->initialise (0, 2, nullptr, true, {}, nullptr);
}

void OutputHost::setCallback (juce::AudioIODeviceCallback* newCallback)
{
    if (newCallback == callback)
        return;
    if (callback != nullptr)
        current->removeAudioCallback (callback);
    callback = newCallback;
    if (callback != nullptr)
        current->addAudioCallback (callback);
}

void OutputHost::leaveDevice()
{
    // Taking the callback off touches only the manager's own list, never the device.
    auto* attached = callback;
    setCallback (nullptr);
    juce::XmlElement choice ("DEVICESETUP");
    choice.setAttribute ("deviceType", current->getCurrentAudioDeviceType());
    choice.setAttribute ("audioOutputDeviceName", current->getAudioDeviceSetup().outputDeviceName);
    left.push_back (current.release());
    current = makeManager();
    current->initialise (0, 2, &choice, true, {}, nullptr);
    setCallback (attached);
}
