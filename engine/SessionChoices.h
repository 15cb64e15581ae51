#pragma once

#include <cstdint>

// What a session offers besides its sound (engine/SessionSound.h): the lengths and the three
// amounts, as the screen lists them, the command lines take them and a first start sets them.

// A length in minutes, 0 for no time limit, with the screen's caption for it.
struct SessionLength
{
    int32_t minutes;
    const char* caption;
};

// In the order the screen lists them; the first is a first start's.
constexpr SessionLength SESSION_LENGTHS[] = {
    { 10, "10 minutes" },
    { 20, "20 minutes" },
    { 30, "30 minutes" },
    { 0, "No time limit" },
};

constexpr int sessionLengthCount = (int) (sizeof (SESSION_LENGTHS) / sizeof (SESSION_LENGTHS[0]));
constexpr int32_t defaultMinutes = SESSION_LENGTHS[0].minutes;

// The position of a length in the list, or -1 for minutes no session can last.
constexpr int sessionLengthIndex (double minutes) noexcept
{
    for (int i = 0; i < sessionLengthCount; ++i)
        if (SESSION_LENGTHS[i].minutes == minutes)
            return i;
    return -1;
}

// The five settings of a session, in the order its command lines list them. Each is kept in the
// settings file under its key; its command-line option is the key after "--".
enum class SessionSetting : int { sound, minutes, volume, reverb, delay };

struct SessionSettingRow
{
    SessionSetting setting;
    const char* key;
    // An amount's name on the screen, in a picture and in help texts; nullptr for the sound and
    // the length, which have captions of their own.
    const char* name;
    // A first start's: the sound's index, the minutes, or an amount in percent as the screen's
    // slider and the command lines give it (the engine's control block and the settings file
    // keep an amount as a fraction from 0 to 1).
    double defaultValue;
};

constexpr SessionSettingRow SESSION_SETTINGS[] = {
    { SessionSetting::sound, "sound", nullptr, 0.0 },
    { SessionSetting::minutes, "minutes", nullptr, (double) defaultMinutes },
    { SessionSetting::volume, "volume", "Volume", 50.0 },
    { SessionSetting::reverb, "reverb", "Reverb", 60.0 },
    { SessionSetting::delay, "delay", "Delay", 18.0 },
};

constexpr const SessionSettingRow& sessionSetting (SessionSetting setting) noexcept
{
    return SESSION_SETTINGS[(int) setting];
}

// The amounts are the last three settings, in the order the screen shows them: volume, reverb
// and delay. An amount's index counts from the first of them.
constexpr int firstAmount = (int) SessionSetting::volume;
constexpr int sessionAmountCount = (int) (sizeof (SESSION_SETTINGS) / sizeof (SESSION_SETTINGS[0])) - firstAmount;
constexpr SessionSetting amountSetting (int index) noexcept { return (SessionSetting) (firstAmount + index); }
constexpr int amountIndex (SessionSetting amount) noexcept { return (int) amount - firstAmount; }

constexpr double amountFraction (double percent) noexcept { return percent / 100.0; }
constexpr float amountFractionFloat (double percent) noexcept { return (float) amountFraction (percent); }
// In the precision of the fraction given: a float fraction gives a float percentage.
constexpr double amountPercent (double fraction) noexcept { return fraction * 100.0; }
constexpr float amountPercent (float fraction) noexcept { return fraction * 100.0f; }

constexpr double defaultPercent (SessionSetting amount) noexcept { return sessionSetting (amount).defaultValue; }
constexpr float defaultFraction (SessionSetting amount) noexcept { return amountFractionFloat (defaultPercent (amount)); }
