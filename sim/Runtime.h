#pragma once

#include "sim/Engine.h"
#include "sim/Flight.h"
#include "sim/GrainCapacity.h"
#include "sim/NoteEvent.h"
#include "sim/ReleaseClock.h"
#include "sim/Scales.h"
#include "sim/Settings.h"
#include "sim/Tank.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tessel
{
// The grain simulation, stepped once per output sample: the pattern clock calls a grain,
// the tank lets it drop through the outlet, it flies onto the plate, and its landing is
// reported as an impact (at most one per step, at least 0.002 s apart). Everything derives
// from the pattern's seed, so the same settings and calls always give the same impacts.
class Runtime
{
public:
    // Carries one grain from its call to its landing; voice i belongs to step i and grain i.
    struct Voice
    {
        Flight flight;
        NoteEvent event;
        double stepSeconds = 0.125;
        int32_t state = 0;
        int32_t bounces = 0;
    };

    static constexpr int32_t stateIdle = 0;
    static constexpr int32_t stateCalled = 1;
    static constexpr int32_t stateFlying = 2;
    static constexpr int32_t stateLanded = 3;

    Runtime() noexcept;

    void reset() noexcept;
    bool configure (const Settings& settings) noexcept;
    bool step (double dt, const Settings& settings, bool manualClock, bool pulse) noexcept;

    Engine engine { 1 };
    Tank tank;
    ReleaseClock clock;
    std::array<Voice, grainCapacity> voices {};
    std::array<int32_t, grainCapacity> landed {};
    int32_t landedHead = 0;
    int32_t landedCount = 0;
    int32_t impactNote = 48;
    int32_t impactSteps = 0;
    double tankClock = 0.0;
    double untilRelease = 0.0;
    double impactGap = 0.0;
    double impactDecay = 0.0;
    bool pending = false;
    NoteEvent pendingEvent {};
    float lastScatter = 0.0f;
    uint32_t impactRng = 1;

private:
    void release (double stepSeconds, const Settings& settings, bool manualClock) noexcept;
    void updateTank (const Settings& settings) noexcept;
    void queueLandings (int count) noexcept;
    bool tryRebound (Voice& voice, const Settings& settings) noexcept;
};

// Resolves overlaps between the airborne flights of voices 0..count-1. The flights are
// compared as discs in a picture of the fall in tank units, below the outlet line; the
// plate there lies between heights 138 and 163 as the drop height goes from 0.25 to 3 m.
// `dropHeight` is the setting itself, not clamped.
template <class Voices>
void collideFlights (Voices& voices, int count, int transpose, int scale, double dropHeight, bool slowAfterBounce)
{
    FlightDisc discs[grainCapacity];
    count = std::min (count, grainCapacity);
    int present = 0;
    for (int i = 0; i < count; ++i)
    {
        const auto& voice = voices[static_cast<size_t> (i)];
        discs[i].present = voice.state == Runtime::stateFlying && voice.flight.airborne;
        present += discs[i].present ? 1 : 0;
    }
    if (present == 0)
        return;

    const double t = (dropHeight - 0.25) / 2.75;
    const double h = 21 + 25 * t;
    for (int i = 0; i < count; ++i)
    {
        const auto& voice = voices[static_cast<size_t> (i)];
        if (discs[i].present)
            discs[i].enter (voice.flight, voice.event.weight, scaleDegree (voice.event.note, transpose, scale), h,
                            dropHeight, slowAfterBounce && voice.bounces >= 1 ? 0.25 : 1.0);
    }

    // A single disc has nothing to meet.
    if (present > 1)
        FlightDisc::separate (discs, count);

    for (int i = 0; i < count; ++i)
        if (discs[i].present)
            discs[i].leave (voices[static_cast<size_t> (i)].flight, dropHeight);
}
} // namespace tessel
