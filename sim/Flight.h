#pragma once

#include "sim/GrainCapacity.h"
#include "sim/Scales.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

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

// Resolves overlaps between the airborne flights of voices 0..count-1. The flights are
// compared as discs in a picture of the fall in tank units, below the outlet line; the
// plate there lies between heights 138 and 163 as the drop height goes from 0.25 to 3 m.
// `dropHeight` is the setting itself, not clamped.
template <class Voices>
void collideFlights (Voices& voices, int count, int transpose, int scale, double dropHeight, bool slowAfterBounce)
{
    struct Disc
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
    };
    Disc discs[grainCapacity];
    count = std::min (count, grainCapacity);
    int present = 0;
    for (int i = 0; i < count; ++i)
    {
        const auto& voice = voices[static_cast<size_t> (i)];
        discs[i].present = voice.state == 2 && voice.flight.airborne;
        present += discs[i].present ? 1 : 0;
    }
    if (present == 0)
        return;

    const double t = (dropHeight - 0.25) / 2.75;
    const double h = 21 + 25 * t;

    for (int i = 0; i < count; ++i)
    {
        Disc& d = discs[i];
        if (! d.present)
            continue;

        const auto& voice = voices[static_cast<size_t> (i)];
        d.radius = 2 + 0.15 * std::min (voice.event.weight, 16);
        d.mass = voice.event.weight;
        d.restitution = 0.35 + 0.05 * scaleDegree (voice.event.note, transpose, scale);
        d.depthScale = (h - 2 * d.radius) / dropHeight;
        d.timeScale = slowAfterBounce && voice.bounces >= 1 ? 0.25 : 1.0;
        d.x = 40 * voice.flight.lateral;
        d.y = voice.flight.depth * d.depthScale + d.radius;
        d.vx = 40 * voice.flight.lateralSpeed * d.timeScale;
        d.vy = voice.flight.fallSpeed * d.depthScale * d.timeScale;
    }

    // A single disc has nothing to meet.
    for (int pass = 0; pass < 2 && present > 1; ++pass)
    {
        for (int i = 0; i < count - 1; ++i)
        {
            for (int j = i + 1; j < count; ++j)
            {
                Disc& a = discs[i];
                Disc& b = discs[j];
                if (! a.present || ! b.present)
                    continue;

                const double dx = b.x - a.x;
                const double dy = b.y - a.y;
                const double reach = a.radius + b.radius;
                if (dx * dx + dy * dy >= reach * reach)
                    continue;

                const double dist = std::sqrt (dx * dx + dy * dy);
                double nx = 1.0;
                double ny = 0.0;
                if (dist > 1e-9)
                {
                    nx = dx / dist;
                    ny = dy / dist;
                }

                const double wa = 1 / std::max (a.mass, 1.0);
                const double wb = 1 / std::max (b.mass, 1.0);
                const double total = wa + wb;

                const double o = (reach - dist) / total;
                a.x -= nx * o * wa;
                a.y -= ny * o * wa;
                b.x += nx * o * wb;
                b.y += ny * o * wb;

                const double vn = (b.vx - a.vx) * nx + (b.vy - a.vy) * ny;
                if (vn >= 0)
                    continue;
                const double e = std::clamp (std::min (a.restitution, b.restitution), 0.0, 1.0);
                const double impulse = -(1 + e) * vn / total;
                a.vx -= nx * impulse * wa;
                a.vy -= ny * impulse * wa;
                b.vx += nx * impulse * wb;
                b.vy += ny * impulse * wb;
            }
        }
    }

    for (int i = 0; i < count; ++i)
    {
        const Disc& d = discs[i];
        // A drop height of 0 (or one so small that the scale overflows) has no picture
        // to return from; those flights are left as they are.
        if (! d.present || ! (d.depthScale > 0) || d.depthScale == std::numeric_limits<double>::infinity())
            continue;

        auto& flight = voices[static_cast<size_t> (i)].flight;
        flight.lateral = std::clamp (d.x / 40, -1.0, 1.0);
        flight.lateralSpeed = d.vx / (40 * d.timeScale);
        if ((d.x > 40 && flight.lateralSpeed > 0) || (d.x < -40 && flight.lateralSpeed < 0))
            flight.lateralSpeed = -flight.lateralSpeed;

        flight.depth = (d.y - d.radius) / d.depthScale;
        flight.fallSpeed = d.vy / (d.depthScale * d.timeScale);
        if (flight.depth < 0)
        {
            flight.depth = 0;
            if (flight.fallSpeed < 0)
                flight.fallSpeed = -0.6 * flight.fallSpeed;
        }
        if (flight.depth >= dropHeight && flight.fallSpeed >= 0)
        {
            flight.depth = dropHeight;
            flight.airborne = false;
        }
    }
}
} // namespace tessel
