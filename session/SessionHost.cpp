#include "session/SessionHost.h"

#include "engine/SessionChoices.h"
#include "engine/SessionSound.h"
#include "platform/OutputDeviceTypes.h"

#include <ProjectInfo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
// The stored text of `key` as a number, or `fallback` when the key is missing or its text
// is not a number. The framework's readers would turn "abc" or "" into 0 (and so a length
// of "No time limit"), pass "nan" through every limit, and wrap integers beyond 32 bits.
double storedNumber (const juce::PropertiesFile& file, const char* key, double fallback)
{
    if (! file.containsKey (key))
        return fallback;
    const auto text = file.getValue (key).trim();
    auto end = text.getCharPointer();
    const double value = juce::CharacterFunctions::readDoubleValue (end);
    if (text.isEmpty() || ! end.isEmpty() || std::isnan (value))
        return fallback;
    return value;
}

// An integer key takes the whole part of its number ("20.5" is 20, as the framework reads
// it); a number too large for an int, or infinite, saturates instead of wrapping round.
double storedWhole (const juce::PropertiesFile& file, const char* key, double fallback)
{
    const double number = storedNumber (file, key, std::numeric_limits<double>::quiet_NaN());
    return std::isnan (number) ? fallback : std::trunc (number);
}

} // namespace

SessionHost::SessionHost()
{
    addSystemOutputTypes (outputHost);
    // No saved state: every start opens the system's default output. A failure needs no
    // message here; the screen shows it as "Audio is unavailable" and a disabled start button.
    outputHost.openDefault();

    // The watchdog passes the device's blocks on to the player.
    player.setSource (&audioEngine);

    loadSettings();
}

SessionHost::~SessionHost()
{
    detach();
}

bool SessionHost::followDevice()
{
    const bool runs = deviceWatchdog.deviceRuns();
    auto& manager = devices();
    auto* device = manager.getCurrentAudioDevice();
    const auto speakers = device != nullptr ? device->getName() : juce::String();
    bool vanished = false;
    if (speakers != speakersAtLastTick && speakersAtLastTick.isNotEmpty())
        if (auto* type = manager.getCurrentDeviceTypeObject())
            vanished = ! type->getDeviceNames (false).contains (speakersAtLastTick);
    speakersAtLastTick = speakers;
    deviceEnding.follow (audioEngine.status.load(), runs, vanished);
    return runs;
}

void SessionHost::detach()
{
    outputHost.setCallback (nullptr);
    player.setSource (nullptr);
}

void SessionHost::loadSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = ProjectInfo::settingsName;
    options.filenameSuffix = ProjectInfo::settingsSuffix;
    options.osxLibrarySubFolder = "Application Support";
    // The file is written by the host's own checked save, never by the file object.
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
    settingsPath = SettingsPath (options.getDefaultFile());
    for (const auto& problem : { settingsPath.check(), settingsPath.checkReadable(), settingsPath.keepGarbledAside() })
        if (problem.isNotEmpty())
            std::fprintf (stderr, "%s\n", problem.toRawUTF8());
    // Something that is not a settings file, or holds none, is not read: the file object then
    // has no path at all.
    preferences.reset (new juce::PropertiesFile (settingsPath.mayBeRead() ? settingsPath.file() : juce::File(), options));

    // A value that is not a number counts as missing; a number out of range behaves as the
    // nearest bound, however large.
    const auto key = [] (SessionSetting setting) { return sessionSetting (setting).key; };
    const double sound = storedWhole (*preferences, key (SessionSetting::sound), 0.0);
    const double lastSound = sessionSoundCount - 1;
    audioEngine.sound.store (sound < 0.0 ? 0 : (int) std::min (sound, lastSound));

    const double minutes = storedWhole (*preferences, key (SessionSetting::minutes), defaultMinutes);
    audioEngine.minutes.store (sessionLengthIndex (minutes) >= 0 ? (int) minutes : defaultMinutes);

    for (int i = 0; i < sessionAmountCount; ++i)
    {
        const auto setting = amountSetting (i);
        const double amount = storedNumber (*preferences, key (setting), amountFraction (defaultPercent (setting)));
        amountField (setting).store ((float) std::clamp (amount, 0.0, 1.0));
    }
    settingsPath.remember (preferences->getAllProperties(), storedChoices());
}

std::atomic<float>& SessionHost::amountField (SessionSetting amount) noexcept
{
    std::atomic<float>* const fields[] = { &audioEngine.volume, &audioEngine.reverb, &audioEngine.delay };
    return *fields[amountIndex (amount)];
}

juce::StringPairArray SessionHost::storedChoices()
{
    juce::PropertySet stored;
    stored.setValue (sessionSetting (SessionSetting::sound).key, (int) audioEngine.sound.load());
    stored.setValue (sessionSetting (SessionSetting::minutes).key, (int) audioEngine.minutes.load());
    for (int i = 0; i < sessionAmountCount; ++i)
        stored.setValue (sessionSetting (amountSetting (i)).key, (double) amountField (amountSetting (i)).load());
    return stored.getAllProperties();
}

bool SessionHost::saveSettings()
{
    const auto choices = storedChoices();
    for (const auto& key : choices.getAllKeys())
        preferences->setValue (key, choices[key]);
    if (const auto problem = settingsPath.check(); problem.isNotEmpty())
        std::fprintf (stderr, "%s\n", problem.toRawUTF8());
    if (! settingsPath.mayBeUsed())
        return false;
    juce::String problem;
    settingsPath.save (preferences->getAllProperties(), problem);
    if (problem.isNotEmpty())
        std::fprintf (stderr, "%s\n", problem.toRawUTF8());
    return true;
}
