#include "sim/Tank.h"

#include "sim/ExactMath.h"

#include <algorithm>
#include <cmath>

namespace tessel
{
namespace
{
// The normal must have unit length, so that contain measures a true distance and pushes a grain
// exactly onto the surface.
struct Wall
{
    double nx;
    double ny;
    double c;
    bool kicks;
};

// Inward normals and offsets: the signed distance of a point p is n.p + c. The slope
// normals are (+-23, -82) / sqrt(7253), their offsets 5297 and 13577 over the same root.
constexpr Wall WALLS[6] = {
    { 1.0, 0.0, -87.0, false },                                            // left
    { -1.0, 0.0, 273.0, false },                                           // right
    { 0.0, 1.0, -68.0, false },                                            // lid
    { 0.2700654311493585, -0.9628419719237997, 62.197242991223995, true },  // left slope
    { -0.2700654311493585, -0.9628419719237997, 159.42079820499305, true }, // right slope
    { 0.0, -1.0, 113.0, true },                                            // gate
};

constexpr double outletX = 180.0;

bool hasBit (uint32_t mask, int i) noexcept
{
    return (mask >> i) & 1u;
}
} // namespace

Tank::Tank() noexcept
{
    placeGrains();
}

double Tank::radius (int weight) noexcept
{
    // Weight 1 gives 2.15 and weight 16 or more 4.4, under half the gate's width of about 14.9
    // between the slopes.
    return 2.0 + 0.15 * std::min (weight, 16);
}

void Tank::placeGrains() noexcept
{
    time = 0.0;
    draining = 0;
    for (int i = 0; i < grainCapacity; ++i)
    {
        auto& p = particles[static_cast<size_t> (i)];
        p.x = 100 + 22 * (i % 8);
        p.y = 75 + 12 * (i / 8);
        const int speed = 25 + 2 * i;
        p.vx = i % 2 == 0 ? -speed : speed;
        p.vy = -20 - 8 * (i % 4);
    }
}

void Tank::returnGrain (int i) noexcept
{
    auto& p = particles[static_cast<size_t> (i)];
    p.x = 103 + 22 * (i % 8);
    p.y = 74 + radius (p.weight);
    // The weight must be positive here; weight 4 starts at 17.5.
    const double speed = 35 / std::sqrt (static_cast<double> (p.weight));
    p.vx = i % 2 == 1 ? speed : -speed;
    p.vy = 0.0;
}

uint32_t Tank::stepMany (double dt, double gravity, int count, uint32_t flyingMask, uint32_t calledMask, double stir) noexcept
{
    time += dt;
    if (count < 1)
        return 0;

    // Capped at 1 so that a long step lands on its target instead of overshooting it.
    const double centring = std::min (30 * dt, 1.0);
    const double steering = std::min (15 * dt, 1.0);
    const double swirlGain = 12 * dt * std::min (stir, 1.0);
    uint32_t released = 0;

    for (int i = 0; i < count; ++i)
    {
        if (hasBit (flyingMask, i))
            continue;

        auto& p = particles[static_cast<size_t> (i)];
        if (hasBit (draining, i))
        {
            // Gravity, collisions and walls are skipped here, which lets the grain pass the gate
            // at 113. From rest at 110.85, weight 1 reaches its release height of 119.15 after
            // about 0.11 s.
            p.x += (outletX - p.x) * centring;
            p.y += 75 * dt;
            if (p.y >= 117 + radius (p.weight))
            {
                draining &= ~(1u << i);
                released |= 1u << i;
            }
            continue;
        }

        integrate (i, dt, gravity, hasBit (calledMask, i), stir, swirlGain, steering);
    }

    // Separating one pair can press a grain into another, hence several passes. Released grains
    // are excluded explicitly because their draining bit is already cleared.
    for (int pass = 0; pass < 3; ++pass)
        relax (count, draining | released | flyingMask, calledMask);

    for (int i = 0; i < count; ++i)
    {
        // A grain released in this step is still called and past y = 104, so without the second
        // test it would start draining again.
        if (! hasBit (calledMask, i) || hasBit (released, i))
            continue;
        const auto& p = particles[static_cast<size_t> (i)];
        if (std::abs (p.x - outletX) < 11 - radius (p.weight) && p.y > 104)
            draining |= 1u << i;
    }

    return released;
}

void Tank::integrate (int i, double dt, double gravity, bool called, double stir, double swirlGain, double steering) noexcept
{
    auto& p = particles[static_cast<size_t> (i)];
    const double w = std::max (p.weight, 1);

    double vy = p.vy + gravity * 100 * (0.25 * w + 0.5) * dt;
    double vx = p.vx + 35 * ExactMath::sin (3.1 * time + 2.3 * i) / std::sqrt (w) * dt;

    if (called)
    {
        const double tx = std::clamp (9 * (outletX - p.x), -120.0, 120.0);
        vx += (tx - vx) * steering;
        vy += (75 - vy) * steering;
    }
    else if (stir > 0)
    {
        // Swirl around (180, 84), which keeps the resting grains gently turning.
        const double tx = 130 * (p.y - 84) / -18 + 18 * ExactMath::sin (2.7 * time + 0.8 * i);
        const double ty = 45 * (p.x - outletX) / 88 + 8 * ExactMath::sin (1.9 * time + 1.3 * i);
        const double k = std::min (swirlGain / std::sqrt (w), 1.0);
        vx += (tx - vx) * k;
        vy += (ty - vy) * k;
    }

    p.vx = std::clamp (vx, -180.0, 180.0);
    p.vy = std::clamp (vy, -220.0, 220.0);
    p.x += p.vx * dt;
    p.y += p.vy * dt;

    contain (p, ! called);
}

void Tank::relax (int count, uint32_t excluded, uint32_t calledMask) noexcept
{
    for (int k = 0; k < count - 1; ++k)
    {
        if (hasBit (excluded, k))
            continue;
        for (int l = k + 1; l < count; ++l)
        {
            if (hasBit (excluded, l))
                continue;

            auto& a = particles[static_cast<size_t> (k)];
            auto& b = particles[static_cast<size_t> (l)];
            const double dx = b.x - a.x;
            const double dy = b.y - a.y;
            const double dist = std::sqrt (dx * dx + dy * dy);
            const double reach = radius (a.weight) + radius (b.weight);
            if (dist >= reach)
                continue;

            // Coincident centres have no direction, so they part along x instead of dividing by
            // zero.
            double nx = 1.0;
            double ny = 0.0;
            if (dist > 1e-8)
            {
                nx = dx / dist;
                ny = dy / dist;
            }

            // A called grain is immovable for the others, unless both are called.
            double ma = hasBit (calledMask, k) ? 0.0 : 1.0 / a.weight;
            double mb = hasBit (calledMask, l) ? 0.0 : 1.0 / b.weight;
            if (ma == 0.0 && mb == 0.0)
                ma = mb = 1.0;
            const double total = ma + mb;

            // The lighter grain yields more: with weights 1 and 3 the shares are 3/4 and 1/4. The
            // extra 0.001 leaves a small gap.
            const double e = reach - dist + 0.001;
            a.x -= nx * e * ma / total;
            a.y -= ny * e * ma / total;
            b.x += nx * e * mb / total;
            b.y += ny * e * mb / total;

            const double vn = (b.vx - a.vx) * nx + (b.vy - a.vy) * ny;
            if (vn >= 0)
                continue;
            // Reverses the closing speed and keeps 80 percent of it: vn = -10 becomes 8.
            const double j = -1.8 * vn / total;
            a.vx -= nx * j * ma;
            a.vy -= ny * j * ma;
            b.vx += nx * j * mb;
            b.vy += ny * j * mb;
        }
    }

    // The pushes above may have moved grains into a wall.
    for (int i = 0; i < count; ++i)
        if (! hasBit (excluded, i))
            contain (particles[static_cast<size_t> (i)], false);
}

void Tank::contain (TankParticle& grain, bool kick) noexcept
{
    const double r = radius (grain.weight);
    for (const auto& wall : WALLS)
    {
        const double s = wall.nx * grain.x + wall.ny * grain.y + wall.c;
        if (s >= r)
            continue;

        grain.x += wall.nx * (r - s);
        grain.y += wall.ny * (r - s);

        const double vn = wall.nx * grain.vx + wall.ny * grain.vy;
        if (vn < 0)
        {
            grain.vx += wall.nx * (-1.8 * vn);
            grain.vy += wall.ny * (-1.8 * vn);
        }

        if (kick && wall.kicks)
        {
            // Lifts the outward speed to at least this value, 27.5 for weight 4, so uncalled
            // grains do not settle on the floor.
            const double minimum = 55 / std::sqrt (static_cast<double> (grain.weight));
            const double along = wall.nx * grain.vx + wall.ny * grain.vy;
            if (along < minimum)
            {
                grain.vx += wall.nx * (minimum - along);
                grain.vy += wall.ny * (minimum - along);
            }
        }
    }
}
} // namespace tessel
