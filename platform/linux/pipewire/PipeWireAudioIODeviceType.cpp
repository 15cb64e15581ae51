#include "platform/linux/pipewire/PipeWireAudioIODeviceType.h"

#include "platform/linux/pipewire/PipeWireAudioIODevice.h"

#include <algorithm>

namespace
{
// The first answer of a local server takes 20 to 50 ms; no server at all answers at once.
constexpr int firstAnswerMilliseconds = 1000;
} // namespace

PipeWireAudioIODeviceType::PipeWireAudioIODeviceType()
    : juce::AudioIODeviceType (typeName),
      connection (std::make_shared<PipeWireConnection> ([this] { triggerAsyncUpdate(); }))
{
}

PipeWireAudioIODeviceType::~PipeWireAudioIODeviceType()
{
    // A device still open keeps the connection alive; it must not call back into this type.
    connection->forgetListener();
    cancelPendingUpdate();
}

void PipeWireAudioIODeviceType::scanForDevices()
{
    connection->waitForFirstAnswer (firstAnswerMilliseconds);
    update();
}

bool PipeWireAudioIODeviceType::update()
{
    const auto state = connection->getState();
    std::vector<Entry> now;
    if (state.connected)
    {
        now.push_back ({ defaultDeviceName, {} });
        for (const auto& sink : state.sinks)
        {
            // Two sinks may share a description; the list needs names that tell them apart.
            const juce::String description = juce::String::fromUTF8 (sink.description.c_str());
            juce::String name = description;
            for (int n = 2; std::any_of (now.begin(), now.end(), [&] (const Entry& e) { return e.name == name; }); ++n)
                name = description + " (" + juce::String (n) + ")";
            now.push_back ({ name, sink.name });
        }
    }

    const bool changed = now.size() != entries.size()
        || ! std::equal (now.begin(), now.end(), entries.begin(),
                         [] (const Entry& a, const Entry& b) { return a.name == b.name && a.node == b.node; });
    entries = std::move (now);
    return changed;
}

void PipeWireAudioIODeviceType::handleAsyncUpdate()
{
    // A server that goes away takes its sinks along, but the device open on it is not told
    // as vanished: the manager would close it for good, while the watchdog, told by the
    // device itself, closes it and opens it again when the server is back.
    if (update() && connection->getState().connected)
        callDeviceChangeListeners();
}

juce::StringArray PipeWireAudioIODeviceType::getDeviceNames (bool wantInputNames) const
{
    juce::StringArray names;
    if (! wantInputNames)
        for (const auto& entry : entries)
            names.add (entry.name);
    return names;
}

int PipeWireAudioIODeviceType::getDefaultDeviceIndex (bool) const { return 0; }

int PipeWireAudioIODeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (device == nullptr || asInput)
        return -1;
    return getDeviceNames().indexOf (device->getName());
}

juce::AudioIODevice* PipeWireAudioIODeviceType::createDevice (const juce::String& outputDeviceName,
                                                             const juce::String& inputDeviceName)
{
    if (inputDeviceName.isNotEmpty())
        return nullptr;
    for (const auto& entry : entries)
        if (entry.name == outputDeviceName)
            return new PipeWireAudioIODevice (entry.name, getTypeName(), entry.node, connection);
    return nullptr;
}
