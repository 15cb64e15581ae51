#pragma once

#include "sim/Engine.h"
#include "sim/Flight.h"
#include "sim/GrainCapacity.h"
#include "sim/NoteEvent.h"
#include "sim/ReleaseClock.h"
#include "sim/Settings.h"
#include "sim/Tank.h"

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
} // namespace tessel
