#include "sim/ExactMath.h"
#include "sim/Flight.h"
#include "sim/Runtime.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using tessel::Flight;
using Voices = std::array<tessel::Runtime::Voice, 16>;

namespace
{
Flight landedAt (double fallSpeed, double lateralSpeed, int weight)
{
    Flight f;
    f.depth = 1.0;
    f.fallSpeed = fallSpeed;
    f.lateral = 0.3;
    f.lateralSpeed = lateralSpeed;
    f.weight = weight;
    return f;
}

void putInFlight (tessel::Runtime::Voice& v, double lateral, double depth, int weight, int note = 48)
{
    v.state = tessel::Runtime::stateFlying;
    v.event = { note, weight, 0, weight };
    v.flight.airborne = true;
    v.flight.lateral = lateral;
    v.flight.depth = depth;
    v.flight.weight = weight;
}

bool sameFlight (const Flight& a, const Flight& b)
{
    return a.depth == b.depth && a.fallSpeed == b.fallSpeed && a.lateral == b.lateral
           && a.lateralSpeed == b.lateralSpeed && a.weight == b.weight && a.airborne == b.airborne;
}
} // namespace

TEST (Flight, StartWithoutLaunchLeavesTheGrainAtRestAtItsOwnPlace)
{
    const struct { int index; double lateral; } cases[] = { { 0, 0.0 }, { 1, 0.152 }, { 2, -0.224 }, { 7, -0.1997 } };
    for (const auto& c : cases)
    {
        Flight f;
        f.fallSpeed = 5.0;
        f.depth = 0.7;
        f.start (c.index, 6, 0.0, 0.8, 1.0);
        EXPECT_NEAR (f.lateral, c.lateral, 0.001) << c.index;
        EXPECT_EQ (f.lateral, tessel::ExactMath::sin (2.4 * c.index) * 0.225);
        EXPECT_EQ (f.depth, 0.0);
        EXPECT_EQ (f.fallSpeed, 0.0);
        EXPECT_EQ (f.lateralSpeed, 0.0);
        EXPECT_EQ (f.weight, 6);
        EXPECT_TRUE (f.airborne);
    }

    Flight light, heavy;
    light.start (0, -4, 0.0, 0.8, 1.0);
    heavy.start (0, 100, 0.0, 0.8, 1.0);
    EXPECT_EQ (light.weight, 1);
    EXPECT_EQ (heavy.weight, 64);
}

TEST (Flight, LaunchThrowsTheGrainUpToThirtyDegreesAside)
{
    const double a = (0.25 * 4 + 0.5) * 9.81 * 0.8;
    const double speed = std::sqrt (1.5 * 2 * a * 0.1);
    const struct { double launch, amount; } cases[] = { { 1.0, 1.0 }, { 3.0, 1.0 }, { -1.0, -1.0 }, { -7.0, -1.0 }, { 0.5, 0.5 } };
    for (const auto& c : cases)
    {
        Flight f;
        f.start (3, 4, c.launch, 0.8, 1.5);
        const double angle = c.amount * 0.5235987756;
        EXPECT_NEAR (f.fallSpeed, std::cos (angle) * std::abs (c.amount) * speed, 1e-12) << c.launch;
        EXPECT_NEAR (f.lateralSpeed, std::sin (angle) * std::abs (c.amount) * speed / 1.5, 1e-12) << c.launch;
        EXPECT_EQ (f.depth, 0.0);
    }
}

TEST (Flight, GrainsLandAtTheFreeFallTimeAndSpeed)
{
    const double dt = 1.0 / 48000.0;
    const struct { int weight; double a; double seconds; } cases[] = { { 2, 7.848, 0.505 }, { 32, 66.708, 0.173 } };
    for (const auto& c : cases)
    {
        Flight f;
        f.start (0, c.weight, 0.0, 0.8, 1.0);
        ASSERT_NEAR (f.acceleration (0.8), c.a, 1e-9);
        int steps = 0;
        while (f.airborne && steps < 480000)
        {
            f.advance (dt, 0.8, 1.0);
            ++steps;
        }
        const double expected = std::sqrt (2 * 1.0 / c.a);
        EXPECT_NEAR (steps * dt, expected, dt) << c.weight;
        EXPECT_NEAR (steps * dt, c.seconds, 0.0005) << c.weight;
        EXPECT_EQ (f.depth, 1.0);
        EXPECT_NEAR (f.fallSpeed, std::sqrt (2 * c.a * 1.0), 1e-9) << c.weight;
    }
}

TEST (Flight, PlateDepthAndGravityAreClamped)
{
    struct Case
    {
        double gravity, dropHeight, plate, clampedGravity;
    };
    for (const Case c : { Case { 100.0, 10.0, 3.0, 8.0 }, Case { 0.0, 0.0, 0.25, 0.05 } })
    {
        Flight f;
        f.start (0, 2, 0.0, c.gravity, c.dropHeight);
        while (f.airborne)
            f.advance (0.01, c.gravity, c.dropHeight);
        EXPECT_EQ (f.depth, c.plate) << c.dropHeight;
        EXPECT_NEAR (f.fallSpeed, std::sqrt (2 * 9.81 * c.clampedGravity * c.plate), 1e-9) << c.gravity;
    }
}

TEST (Flight, SidewaysMotionReflectsAtThePlateEdges)
{
    const struct { double lateral, speed, t, lateralAfter, speedAfter; } cases[] = {
        { 0.95, 1.0, 0.1, 0.95, -1.0 },
        { -0.95, -1.0, 0.1, -0.95, 1.0 },
        { 0.2, 0.5, 0.1, 0.25, 0.5 },
        { 0.0, 10.0, 1.0, 0.0, -10.0 },
        { 0.0, -3.0, 0.5, -0.5, 3.0 },
        { 0.0, -3.0, 1.0, 1.0, -3.0 },
    };
    for (const auto& c : cases)
    {
        Flight f;
        f.airborne = true;
        f.lateral = c.lateral;
        f.lateralSpeed = c.speed;
        f.advance (c.t, 0.8, 1.0);
        EXPECT_NEAR (f.lateral, c.lateralAfter, 1e-12) << c.lateral << " " << c.speed;
        EXPECT_EQ (f.lateralSpeed, c.speedAfter) << c.lateral << " " << c.speed;
    }
}

TEST (Flight, RisingGrainBelowThePlateHasNotLanded)
{
    Flight f;
    f.airborne = true;
    f.depth = 1.2;
    f.fallSpeed = -3.0;
    f.advance (0.001, 0.8, 1.0);
    EXPECT_TRUE (f.airborne);
    EXPECT_GT (f.depth, 1.0);

    // Falling again from below the plate: lands at the plate, keeping its speed.
    f.fallSpeed = 0.5;
    const double before = f.fallSpeed;
    f.advance (0.001, 0.8, 1.0);
    EXPECT_FALSE (f.airborne);
    EXPECT_EQ (f.depth, 1.0);
    EXPECT_EQ (f.fallSpeed, before + f.acceleration (0.8) * 0.001);
}

TEST (Flight, ReboundWithoutBounceChangesNothing)
{
    Flight f = landedAt (3.0, 0.2, 2);
    const Flight before = f;
    EXPECT_FALSE (f.rebound (0.0, 0.8, 1.0, 0.1, 0.2));
    EXPECT_FALSE (f.rebound (-1.0, 0.8, 1.0, 0.1, 0.2));
    EXPECT_TRUE (sameFlight (f, before));
}

TEST (Flight, LevelFrictionlessReboundReversesTheFall)
{
    for (double e : { 0.5, 1.0 })
    {
        Flight f = landedAt (3.0, 0.2, 2);
        ASSERT_TRUE (f.rebound (e, 0.8, 1.0, 0.0, 0.0));
        EXPECT_EQ (f.fallSpeed, -e * 3.0);
        EXPECT_EQ (f.lateralSpeed, 0.2);
        EXPECT_EQ (f.depth, 1.0);
        EXPECT_EQ (f.lateral, 0.3);
        EXPECT_TRUE (f.airborne);
    }
}

TEST (Flight, ReboundRefusesInvisibleOrImpossibleBounces)
{
    // With weight 2, v' = -0.1 reaches 0.64 mm (too low) though it stays up 25 ms; with
    // weight 64, v' = -1 rises 3.9 mm but is back within 15 ms (too short).
    const struct { double fallSpeed; int weight; double bounce; bool accepted; } cases[] = {
        { 0.1, 2, 1.0, false }, { 0.2, 2, 1.0, true }, { 1.0, 64, 1.0, false }, { 1.5, 64, 1.0, true },
        { -1.0, 2, 1.0, false }, { 0.0, 2, 1.0, false }, { 3.0, 2, 5.0, true },
    };
    for (const auto& c : cases)
    {
        Flight f = landedAt (c.fallSpeed, 0.0, c.weight);
        const Flight before = f;
        EXPECT_EQ (f.rebound (c.bounce, 0.8, 1.0, 0.0, 0.0), c.accepted) << c.fallSpeed << " " << c.weight;
        if (! c.accepted)
        {
            EXPECT_TRUE (sameFlight (f, before));
        }
    }

    Flight clamped = landedAt (3.0, 0.0, 2);
    clamped.rebound (5.0, 0.8, 1.0, 0.0, 0.0);
    EXPECT_EQ (clamped.fallSpeed, -3.0);
}

TEST (Flight, FrictionSlowsTheSidewaysSpeedButNeverReversesIt)
{
    const struct { double friction, lateralSpeed; } cases[] = { { 0.0, 0.5 }, { -2.0, 0.5 }, { 0.1, 0.2 }, { 1.0, 0.0 } };
    for (const auto& c : cases)
    {
        Flight f = landedAt (2.0, 0.5, 2);
        ASSERT_TRUE (f.rebound (0.5, 0.8, 1.0, 0.0, c.friction));
        EXPECT_NEAR (f.lateralSpeed, c.lateralSpeed, 1e-12) << c.friction;
        EXPECT_EQ (f.fallSpeed, -1.0);

        Flight mirrored = landedAt (2.0, -0.5, 2);
        ASSERT_TRUE (mirrored.rebound (0.5, 0.8, 1.0, 0.0, c.friction));
        EXPECT_NEAR (mirrored.lateralSpeed, -c.lateralSpeed, 1e-12) << c.friction;
    }
}

TEST (Flight, TiltedPlateThrowsTheGrainAside)
{
    // A grain falling straight onto a plate tilted by theta, e = 1, no friction, leaves
    // with vertical speed -v cos 2 theta and sideways speed v sin 2 theta.
    for (double theta : { 0.3, -0.2 })
    {
        Flight f = landedAt (2.0, 0.0, 2);
        ASSERT_TRUE (f.rebound (1.0, 0.8, 1.0, theta, 0.0));
        EXPECT_NEAR (f.fallSpeed, -2.0 * std::cos (2 * theta), 1e-12);
        EXPECT_NEAR (f.lateralSpeed, 2.0 * std::sin (2 * theta), 1e-12);
    }

    Flight steep = landedAt (2.0, 0.0, 2);
    Flight limit = landedAt (2.0, 0.0, 2);
    steep.rebound (1.0, 0.8, 1.0, 2.0, 0.0);
    limit.rebound (1.0, 0.8, 1.0, 0.5235987756, 0.0);
    EXPECT_TRUE (sameFlight (steep, limit));
}

TEST (Flight, ReboundStartsFromThePlateDepth)
{
    Flight f = landedAt (2.0, 0.1, 2);
    f.depth = 2.0;
    ASSERT_TRUE (f.rebound (0.8, 0.8, 2.0, 0.0, 0.0));
    EXPECT_EQ (f.depth, 2.0);
    EXPECT_NEAR (f.lateralSpeed, 0.1, 1e-15);
}

TEST (CollideFlights, CoincidentFlightsArePushedApartSideways)
{
    Voices voices {};
    putInFlight (voices[0], 0.0, 0.5, 2);
    putInFlight (voices[1], 0.0, 0.5, 6);
    tessel::collideFlights (voices, 8, 0, 2, 1.0, false);

    const double r0 = 2.3, r1 = 2.9;
    const double moved0 = -voices[0].flight.lateral * 40;
    const double moved1 = voices[1].flight.lateral * 40;
    EXPECT_GT (moved0, 0.0);
    EXPECT_NEAR (moved0, 3 * moved1, 1e-9);
    EXPECT_NEAR (moved0 + moved1, r0 + r1, 1e-9);
    EXPECT_NEAR (voices[0].flight.depth, 0.5, 1e-12);
    EXPECT_NEAR (voices[1].flight.depth, 0.5, 1e-12);
    EXPECT_TRUE (voices[0].flight.airborne);
}

TEST (CollideFlights, OnlyFlyingAirborneVoicesOfThePatternTakePart)
{
    for (int blocker : { 0, 1, 2 })
    {
        Voices voices {};
        putInFlight (voices[1], 0.0, 0.5, 4);
        putInFlight (voices[3], 0.0, 0.5, 4);
        if (blocker == 0)
            voices[3].flight.airborne = false; // flying but landed
        else if (blocker == 1)
            voices[3].state = tessel::Runtime::stateLanded;
        const int count = blocker == 2 ? 3 : 8;
        tessel::collideFlights (voices, count, 0, 2, 1.0, false);
        EXPECT_NEAR (voices[1].flight.lateral, 0.0, 1e-15) << blocker;
        EXPECT_NEAR (voices[1].flight.depth, 0.5, 1e-15) << blocker;
        EXPECT_EQ (voices[3].flight.lateral, 0.0) << blocker;
    }
}

TEST (CollideFlights, SlowFlightsMeetAtAQuarterOfTheirSpeed)
{
    // Voice 0 (bounced) runs into voice 1 at rest. The impulse is computed from the
    // picture speeds, so with slowAfterBounce voice 1 gets a quarter of the push, while
    // voice 0's own speed, converted back, is the same.
    for (bool slow : { false, true })
    {
        Voices voices {};
        putInFlight (voices[0], -0.05, 0.5, 2);
        putInFlight (voices[1], 0.05, 0.5, 2);
        voices[0].flight.lateralSpeed = 1.0;
        voices[0].bounces = 1;
        tessel::collideFlights (voices, 2, 0, 2, 1.0, slow);
        const double e = 0.35; // note 48 is degree 0
        const double factor = slow ? 0.25 : 1.0;
        EXPECT_NEAR (voices[1].flight.lateralSpeed, (1 + e) / 2 * factor, 1e-12) << slow;
        EXPECT_NEAR (voices[0].flight.lateralSpeed, 1 - (1 + e) / 2, 1e-12) << slow;
    }
}

TEST (CollideFlights, HigherScaleDegreesCollideMoreElastically)
{
    const struct { int note; double e; } cases[] = { { 48, 0.35 }, { 52, 0.45 }, { 57, 0.55 }, { 49, 0.4 } };
    for (const auto& c : cases)
    {
        Voices voices {};
        putInFlight (voices[0], -0.05, 0.5, 2, c.note);
        putInFlight (voices[1], 0.05, 0.5, 2, 69);
        voices[0].flight.lateralSpeed = 1.0;
        tessel::collideFlights (voices, 2, 0, 2, 1.0, false);
        EXPECT_NEAR (voices[1].flight.lateralSpeed, (1 + c.e) / 2, 1e-12) << c.note;
    }
}

TEST (CollideFlights, WriteBackKeepsFlightsBetweenOutletPlateAndEdges)
{
    Voices voices {};
    putInFlight (voices[0], 0.0, -0.1, 2);
    voices[0].flight.fallSpeed = -2.0;
    putInFlight (voices[1], 0.9, 1.05, 2);
    voices[1].flight.fallSpeed = 0.5;
    putInFlight (voices[2], 0.5, 1.05, 2);
    voices[2].flight.fallSpeed = -0.5;
    putInFlight (voices[3], -0.5, 0.4, 2);
    voices[3].flight.lateral = 1.2;
    voices[3].flight.lateralSpeed = 0.5;
    tessel::collideFlights (voices, 4, 0, 2, 1.0, false);

    EXPECT_EQ (voices[0].flight.depth, 0.0);
    EXPECT_NEAR (voices[0].flight.fallSpeed, 1.2, 1e-12);
    EXPECT_TRUE (voices[0].flight.airborne);

    EXPECT_EQ (voices[1].flight.depth, 1.0);
    EXPECT_FALSE (voices[1].flight.airborne);

    EXPECT_TRUE (voices[2].flight.airborne);
    EXPECT_NEAR (voices[2].flight.depth, 1.05, 1e-12);

    EXPECT_EQ (voices[3].flight.lateral, 1.0);
    EXPECT_NEAR (voices[3].flight.lateralSpeed, -0.5, 1e-12);
}

TEST (CollideFlights, ZeroDropHeightLeavesFlightsAlone)
{
    Voices voices {};
    putInFlight (voices[0], 0.0, 0.0, 2);
    putInFlight (voices[1], 0.0, 0.0, 3);
    const Voices before = voices;
    tessel::collideFlights (voices, 2, 0, 2, 0.0, false);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_TRUE (sameFlight (voices[i].flight, before[i].flight)) << i;

    tessel::collideFlights (voices, 2, 0, 2, -1.0, false);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_TRUE (sameFlight (voices[i].flight, before[i].flight)) << i;
}
