#include "sim/Flight.h"

#include "sim/ExactMath.h"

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
} // namespace tessel
