#pragma once

#include <string>

// A long "No time limit" session at 48 kHz through the real engine, with every output
// sample checked: finite, not subnormal, magnitude below the master gain's 0.55; status 1
// after every block; the published elapsed time within 0.1 s of samples / rate; and some
// sound at all.
class SessionSoak
{
public:
    struct Figures
    {
        int sound = 0;
        double seconds = 0.0;
        long long samples = 0;
        float peak = 0.0f;
        double rms = 0.0;
        double worstClockError = 0.0;
        long long nonFinite = 0;
        long long subnormal = 0;
        long long overBound = 0;
        long long statusFaults = 0;
        long long clockFaults = 0;
        double wallSeconds = 0.0;

        // A silent session would pass every other check.
        bool clean() const noexcept { return nonFinite + subnormal + overBound + statusFaults + clockFaults == 0 && peak > 0.0f; }
        std::string describe() const;
    };

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    // All three amounts at their maximum: the loudest and longest-ringing the screen allows.
    static Figures run (int sound, double seconds);
};
