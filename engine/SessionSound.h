#pragma once

#include "synth/Synth.h"

#include <cstdint>

// One of the sounds a session plays: its names and what sets it apart inside the simulation
// (a transposition) and the synthesiser (waveform, cutoff, delay time). Everything else the
// pipeline hands over is the same for every sound.
struct SessionSound
{
    const char* name;       // as the screen shows it
    const char* optionName; // as a command line takes it
    int32_t transpose;      // semitones, for the simulation's settings
    int waveform;
    float cutoffHz;
    float delayMs;

    // The synthesiser's controls for this sound with the two amounts, already limited to [0, 1].
    constexpr tessel::Synth::Controls controls (float reverbAmount, float delayAmount) const noexcept
    {
        tessel::Synth::Controls c;
        c.waveform = waveform;
        c.filterMode = 0;
        c.cutoffHz = cutoffHz;
        c.resonance = 0.7071f;
        c.voiceGain = 0.65f;
        c.reverbMix = reverbAmount;
        c.roomSize = 0.85f;
        c.damping = 0.65f;
        c.outputGain = 0.8f;
        c.delayMs = delayMs;
        c.feedback = 0.35f;
        c.delayMix = delayAmount;
        return c;
    }
};

// Indexed by the control block's `sound`.
constexpr SessionSound SESSION_SOUNDS[] = {
    { "Still water", "still-water", 0, 0, 1200.0f, 750.0f },
    { "Warm light", "warm-light", 2, 1, 700.0f, 750.0f },
    { "Night sky", "night-sky", 5, 0, 1200.0f, 1100.0f },
};

constexpr int32_t sessionSoundCount = (int32_t) (sizeof (SESSION_SOUNDS) / sizeof (SESSION_SOUNDS[0]));

// The sound a stored value plays: above the last plays as the last, below 0 as the first.
constexpr const SessionSound& sessionSound (int32_t sound) noexcept
{
    return SESSION_SOUNDS[sound < 0 ? 0 : sound >= sessionSoundCount ? sessionSoundCount - 1 : sound];
}
