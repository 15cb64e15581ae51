#pragma once

#include <cstdint>

namespace tessel
{
// The fall of one grain from the outlet onto the plate, in metres and seconds. The
// sideways position is a fraction of the plate's half-width, -1 at one edge, +1 at the other.
struct Flight
{
    double depth = 0.0;
    double fallSpeed = 0.0;
    double lateral = 0.0;
    double lateralSpeed = 0.0;
    int32_t weight = 1;
    bool airborne = false;

    void start (int index, int eventWeight, double launch, double gravity, double dropHeight) noexcept;
    void advance (double t, double gravity, double dropHeight) noexcept;
    bool rebound (double bounce, double gravity, double dropHeight, double tilt, double friction) noexcept;

    static double plateDepth (double dropHeight) noexcept;
    static double flightGravity (double gravity) noexcept;
    double acceleration (double gravity) const noexcept;
};

// A flight as collideFlights sees it: a disc in a picture of the fall in tank units, below
// the outlet line. Only `present` is set for a voice that takes no part.
struct FlightDisc
{
    bool present;
    double radius;
    double mass;
    double restitution;
    double depthScale;
    double timeScale;
    double x;
    double y;
    double vx;
    double vy;

    // `usableHeight` is the picture's height between the outlet line and the plate.
    void enter (const Flight& flight, int eventWeight, int degree, double usableHeight, double dropHeight,
                double timeFactor) noexcept;
    void leave (Flight& flight, double dropHeight) const noexcept;
    // Two passes over every pair of present discs, in order; each correction is applied at
    // once, so later pairs see the moved discs.
    static void separate (FlightDisc* discs, int count) noexcept;
};
} // namespace tessel
