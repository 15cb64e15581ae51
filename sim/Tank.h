#pragma once

#include "sim/GrainCapacity.h"

#include <array>
#include <cstdint>

namespace tessel
{
// One grain of the tank, in tank units (x to the right, y downward).
struct TankParticle
{
    double x = 180.0;
    double y = 80.0;
    double vx = 0.0;
    double vy = 0.0;
    int weight = 1;
};

// The box the grains are called from: side walls, a lid, a floor sloping down to a gated
// outlet at x = 180. Grains move under gravity, a wobble, an optional swirl and kicks from
// the floor; a called grain is steered onto the outlet, drains through it and is reported
// as released once it has fallen clear. Grains in flight are left untouched.
class Tank
{
public:
    Tank() noexcept;

    void placeGrains() noexcept;
    uint32_t stepMany (double dt, double gravity, int count, uint32_t flyingMask, uint32_t calledMask, double stir) noexcept;
    static void contain (TankParticle& grain, bool kick) noexcept;
    void returnGrain (int i) noexcept;

    // Radii use the weight capped at 16, so heavy grains still fit the outlet.
    static double radius (int weight) noexcept;

    std::array<TankParticle, grainCapacity> particles {};
    double time = 0.0;
    uint32_t draining = 0;

private:
    void integrate (int i, double dt, double gravity, bool called, double stir, double swirlGain, double steering) noexcept;
    void relax (int count, uint32_t excluded, uint32_t calledMask) noexcept;
};
} // namespace tessel
