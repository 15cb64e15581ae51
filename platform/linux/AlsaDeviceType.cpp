#include "platform/linux/AlsaDeviceType.h"

#include <alsa/asoundlib.h>

namespace
{
// The plug-in types whose entries cannot stand for speakers, or lead to a sound server the
// program has its own way to.
const char* const hiddenTypes[] = { "rate", "oss", "speex", "upmix", "vdownmix", "a52", "usb_stream",
                                    "null", "pulse", "pipewire" };

juce::String hint (const void* entry, const char* field)
{
    char* text = snd_device_name_get_hint (entry, field);
    const auto s = juce::String::fromUTF8 (text);
    std::free (text);
    return s;
}

// The type of the PCM that an ALSA device name is defined as, arguments and all.
juce::String pluginTypeOf (const juce::String& id)
{
    snd_config_t* top = nullptr;
    if (snd_config_update_ref (&top) < 0)
        return {};
    juce::String type;
    snd_config_t* definition = nullptr;
    if (snd_config_search_definition (top, "pcm", id.toRawUTF8(), &definition) >= 0)
    {
        snd_config_t* field = nullptr;
        const char* text = nullptr;
        if (snd_config_search (definition, "type", &field) >= 0 && snd_config_get_string (field, &text) >= 0)
            type = juce::String::fromUTF8 (text);
        snd_config_delete (definition);
    }
    snd_config_unref (top);
    return type;
}
} // namespace

AlsaDeviceType::AlsaDeviceType()
    : juce::AudioIODeviceType ("ALSA"), framework (juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
{
}

AlsaDeviceType::~AlsaDeviceType() = default;

void AlsaDeviceType::scanForDevices()
{
    if (framework == nullptr)
        return;
    framework->scanForDevices();

    // The framework names a device by its description, or by its ALSA name without one, and
    // adds "default" and "pulse" under names of its own when ALSA does not list them.
    ids.clear();
    pluginTypes.clear();
    ids["Default ALSA Output"] = "default";
    ids["Pulseaudio output"] = "pulse";
    void** hints = nullptr;
    if (snd_device_name_hint (-1, "pcm", &hints) == 0)
    {
        for (auto** entry = hints; *entry != nullptr; ++entry)
        {
            const auto id = hint (*entry, "NAME");
            auto name = hint (*entry, "DESC").replace ("\n", "; ");
            if (id.isNotEmpty())
                ids[name.isNotEmpty() ? name : id] = id;
        }
        snd_device_name_free_hint (hints);
    }
    for (const auto& [name, id] : ids)
        pluginTypes[id] = pluginTypeOf (id);

    outputs.clear();
    inputs.clear();
    for (const auto& name : framework->getDeviceNames (false))
        if (shown (name))
            outputs.add (name);
    for (const auto& name : framework->getDeviceNames (true))
        if (shown (name))
            inputs.add (name);
}

juce::String AlsaDeviceType::idOf (const juce::String& deviceName) const
{
    if (const auto found = ids.find (deviceName); found != ids.end())
        return found->second;
    return {};
}

bool AlsaDeviceType::shown (const juce::String& deviceName) const
{
    const auto id = idOf (deviceName);
    if (id == "default" || id.isEmpty())
        return true;
    const auto type = pluginTypes.find (id);
    if (type == pluginTypes.end())
        return true;
    for (const auto* hidden : hiddenTypes)
        if (type->second == hidden)
            return false;
    return true;
}

bool AlsaDeviceType::discardsEverything (const juce::String& deviceName) const
{
    const auto type = pluginTypes.find (idOf (deviceName));
    return type != pluginTypes.end() && type->second == "null";
}

juce::StringArray AlsaDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputs : outputs;
}

int AlsaDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    if (framework == nullptr)
        return -1;
    const auto names = framework->getDeviceNames (forInput);
    const int index = (forInput ? inputs : outputs).indexOf (names[framework->getDefaultDeviceIndex (forInput)]);
    return juce::jmax (0, index);
}

int AlsaDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (framework == nullptr)
        return -1;
    const int index = framework->getIndexOfDevice (device, asInput);
    return index < 0 ? -1 : (asInput ? inputs : outputs).indexOf (framework->getDeviceNames (asInput)[index]);
}

juce::AudioIODevice* AlsaDeviceType::createDevice (const juce::String& outputDeviceName,
                                                   const juce::String& inputDeviceName)
{
    return framework != nullptr ? framework->createDevice (outputDeviceName, inputDeviceName) : nullptr;
}
