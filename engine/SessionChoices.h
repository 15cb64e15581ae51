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

// An amount as the screen's slider and the command lines give it, in percent; the engine's
// control block and the settings file keep it as a fraction from 0 to 1.
struct SessionAmount
{
    const char* name;
    double defaultPercent;
};

// Volume, reverb and delay, in the order the screen shows them.
constexpr SessionAmount SESSION_AMOUNTS[] = {
    { "Volume", 50.0 },
    { "Reverb", 60.0 },
    { "Delay", 18.0 },
};

constexpr int sessionAmountCount = (int) (sizeof (SESSION_AMOUNTS) / sizeof (SESSION_AMOUNTS[0]));
enum SessionAmountIndex : int { volumeAmount, reverbAmount, delayAmount };

constexpr double amountFraction (double percent) noexcept { return percent / 100.0; }
constexpr float amountFractionFloat (double percent) noexcept { return (float) amountFraction (percent); }
// In the precision of the fraction given: a float fraction gives a float percentage.
constexpr double amountPercent (double fraction) noexcept { return fraction * 100.0; }
constexpr float amountPercent (float fraction) noexcept { return fraction * 100.0f; }

constexpr float defaultFraction (SessionAmountIndex amount) noexcept
{
    return amountFractionFloat (SESSION_AMOUNTS[amount].defaultPercent);
}
