/*
 * Plays one long session at full amounts and measures every output sample, the status and the
 * published clock. run builds the engine, starts the session and fills a Figures as it goes,
 * counting faults instead of stopping at the first, and describe turns the result into one line.
 */
#include "SessionSoak.h"

#include "engine/SessionSound.h"
#include "support/EngineDriver.h"
#include "support/SessionFigures.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

std::string SessionSoak::Figures::describe() const
{
    char line[512];
    std::snprintf (line, sizeof (line),
                   "%-11s %8.3f h, %lld samples: peak %.6f, RMS %.6f, worst clock error %.3g s; "
                   "%lld non-finite, %lld subnormal, %lld >= 0.55, %lld status faults, %lld clock faults; "
                   "%.1f s wall (%.0fx real time)",
                   SESSION_SOUNDS[sound].name, seconds / 3600.0, samples, (double) peak, rms, worstClockError, nonFinite, subnormal,
                   overBound, statusFaults, clockFaults, wallSeconds, wallSeconds > 0.0 ? seconds / wallSeconds : 0.0);
    return line;
}

SessionSoak::Figures SessionSoak::run (int sound, double seconds)
{
    Figures f;
    f.sound = sound;
    const auto started = std::chrono::steady_clock::now();

    auto engine = std::make_unique<SerovinEngine>();
    engine->sound = sound;
    // Zero minutes means no time limit, so the session must still be playing after the last block.
    engine->minutes = 0;
    engine->volume = 1.0f;
    engine->reverb = 1.0f;
    engine->delay = 1.0f;
    testing_support::EngineDriver driver (*engine, sampleRate, blockSize);
    engine->command = 1;

    // The run ends on a whole block: 1 s asks for 48000 samples and plays 94 blocks, or 48128.
    const long long total = (long long) std::ceil (seconds * sampleRate);
    double sumSquares = 0.0;
    while (f.samples < total)
    {
        const auto& out = driver.block();
        f.samples += blockSize;

        double blockSquares = 0.0;
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
        {
            const float* x = out.getReadPointer (ch);
            for (int i = 0; i < blockSize; ++i)
            {
                const float v = x[i];
                switch (std::fpclassify (v))
                {
                    // Skips the rest of the loop body, since one NaN would spoil the sum of
                    // squares for the whole run.
                    case FP_NAN:
                    case FP_INFINITE: ++f.nonFinite; continue;
                    case FP_SUBNORMAL: ++f.subnormal; break;
                    default: break;
                }
                const float magnitude = std::abs (v);
                if (magnitude >= testing_support::outputGain)
                    ++f.overBound;
                if (magnitude > f.peak)
                    f.peak = magnitude;
                // Summed per block first, so tiny squares are not lost against a total that has
                // grown for hours.
                blockSquares += (double) v * (double) v;
            }
        }
        sumSquares += blockSquares;

        if (engine->status.load() != SerovinEngine::Status::playing)
            ++f.statusFaults;

        // The samples already include the block just played, as the engine's clock should.
        const double clockError = std::abs (engine->elapsedSeconds.load() - (double) f.samples / sampleRate);
        if (clockError > f.worstClockError)
            f.worstClockError = clockError;
        if (clockError > 0.1)
            ++f.clockFaults;
    }

    f.seconds = (double) f.samples / sampleRate;
    // The 2.0 stands for two output channels, each with f.samples samples.
    f.rms = std::sqrt (sumSquares / (2.0 * (double) f.samples));
    f.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    return f;
}
