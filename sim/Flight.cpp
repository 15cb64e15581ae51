#include "sim/Flight.h"

#include "sim/ExactMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessel
{
double Flight::plateDepth (double dropHeight) noexcept
{
    return std::clamp (dropHeight, 0.25, 3.0);
}

double Flight::flightGravity (double gravity) noexcept
{
    return 9.81 * std::clamp (gravity, 0.05, 8.0);
}

double Flight::acceleration (double gravity) const noexcept
{
    // Heavier grains fall faster.
    return (0.25 * weight + 0.5) * flightGravity (gravity);
}

void Flight::start (int index, int eventWeight, double launch, double gravity, double dropHeight) noexcept
{
    depth = 0.0;
    fallSpeed = 0.0;
    lateral = 0.0;
    lateralSpeed = 0.0;
    weight = std::clamp (eventWeight, 1, 64);
    airborne = true;
    lateral = ExactMath::sin (2.4 * index) * 0.225;

    double throwAmount = launch;
    if (throwAmount > 1.0)
        throwAmount = 1.0;
    if (throwAmount < -1.0)
        throwAmount = -1.0;
    if (throwAmount != 0.0)
    {
        const double plate = plateDepth (dropHeight);
        const double a = acceleration (gravity);
        // The speed of a fall through a tenth of the plate depth, up to 30 degrees aside.
        const double speed = std::abs (throwAmount) * std::sqrt (plate * 2 * a * 0.1);
        const double angle = throwAmount * 0.5235987756;
        lateralSpeed = ExactMath::sin (angle) * speed / plate;
        fallSpeed = ExactMath::cos (angle) * speed;
    }
}

void Flight::advance (double t, double gravity, double dropHeight) noexcept
{
    const double a = acceleration (gravity);
    const double plate = plateDepth (dropHeight);

    // Unfold the sideways motion on a circle of length 4 and fold it back between the edges.
    double u = lateral + lateralSpeed * t + 1;
    u = u - 4 * std::trunc (u / 4);
    if (u < 0)
        u += 4;
    if (u <= 2)
    {
        lateral = u - 1;
    }
    else
    {
        lateral = 3 - u;
        lateralSpeed = -lateralSpeed;
    }

    const double p = depth;
    const double w = fallSpeed;
    depth = p + (w * t + t * (t * (a * 0.5)));
    fallSpeed = w + a * t;

    if (depth >= plate && fallSpeed >= 0)
    {
        if (p <= plate)
            fallSpeed = std::sqrt (std::max (w * w + 2 * a * (plate - p), 0.0));
        depth = plate;
        airborne = false;
    }
}

bool Flight::rebound (double bounce, double gravity, double dropHeight, double tilt, double friction) noexcept
{
    const double e = std::clamp (bounce, 0.0, 1.0);
    if (e == 0.0)
        return false;

    const double theta = std::clamp (tilt, -0.5235987756, 0.5235987756);
    const double s = ExactMath::sin (theta);
    const double c = ExactMath::cos (theta);
    const double plate = plateDepth (dropHeight);

    // The plate's outward normal is (s, -c) and its tangent (c, s) in the (sideways, down) plane.
    const double u = plate * lateralSpeed;
    const double v = fallSpeed;
    const double vn = u * s - v * c;
    if (vn >= 0)
        return false;

    double vt = u * c + v * s;
    const double f = std::min (std::max (friction, 0.0) * (1 + e) * std::abs (vn), std::abs (vt));
    vt = vt > 0 ? vt - f : vt + f;

    const double vnOut = -e * vn;
    const double rise = vt * s - vnOut * c;
    if (rise >= 0)
        return false;

    // Bounces too low or too short to be seen would only chatter on the plate.
    const double g = flightGravity (gravity) * (0.25 * weight + 0.5);
    if (rise * rise / (2 * g) < 0.001 || -2 * rise / g < 0.02)
        return false;

    depth = plate;
    fallSpeed = rise;
    lateralSpeed = (vnOut * s + vt * c) / plate;
    airborne = true;
    return true;
}
void FlightDisc::enter (const Flight& flight, int eventWeight, int degree, double usableHeight, double dropHeight,
                        double timeFactor) noexcept
{
    radius = 2 + 0.15 * std::min (eventWeight, 16);
    mass = eventWeight;
    restitution = 0.35 + 0.05 * degree;
    depthScale = (usableHeight - 2 * radius) / dropHeight;
    timeScale = timeFactor;
    x = 40 * flight.lateral;
    y = flight.depth * depthScale + radius;
    vx = 40 * flight.lateralSpeed * timeScale;
    vy = flight.fallSpeed * depthScale * timeScale;
}

namespace
{
void meet (FlightDisc& a, FlightDisc& b) noexcept
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double reach = a.radius + b.radius;
    if (dx * dx + dy * dy >= reach * reach)
        return;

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
        return;
    const double e = std::clamp (std::min (a.restitution, b.restitution), 0.0, 1.0);
    const double impulse = -(1 + e) * vn / total;
    a.vx -= nx * impulse * wa;
    a.vy -= ny * impulse * wa;
    b.vx += nx * impulse * wb;
    b.vy += ny * impulse * wb;
}
} // namespace

void FlightDisc::separate (FlightDisc* discs, int count) noexcept
{
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < count - 1; ++i)
            for (int j = i + 1; j < count; ++j)
                if (discs[i].present && discs[j].present)
                    meet (discs[i], discs[j]);
}

void FlightDisc::leave (Flight& flight, double dropHeight) const noexcept
{
    // A drop height of 0 (or one so small that the scale overflows) has no picture to
    // return from; those flights are left as they are.
    if (! (depthScale > 0) || depthScale == std::numeric_limits<double>::infinity())
        return;

    flight.lateral = std::clamp (x / 40, -1.0, 1.0);
    flight.lateralSpeed = vx / (40 * timeScale);
    if ((x > 40 && flight.lateralSpeed > 0) || (x < -40 && flight.lateralSpeed < 0))
        flight.lateralSpeed = -flight.lateralSpeed;

    flight.depth = (y - radius) / depthScale;
    flight.fallSpeed = vy / (depthScale * timeScale);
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
} // namespace tessel
