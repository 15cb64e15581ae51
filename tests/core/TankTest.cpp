#include "sim/ExactMath.h"
#include "sim/Tank.h"

#include <gtest/gtest.h>

#include <cmath>

using tessel::Tank;
using tessel::TankParticle;

namespace
{
constexpr double tankDt = 1.0 / 240.0;

// A tank with only grain 0 in use, at rest at the given place.
Tank singleGrain (double x, double y, int weight)
{
    Tank tank;
    tank.particles[0] = { x, y, 0.0, 0.0, weight };
    return tank;
}

void expectSameGrain (const TankParticle& a, const TankParticle& b)
{
    EXPECT_EQ (a.x, b.x);
    EXPECT_EQ (a.y, b.y);
    EXPECT_EQ (a.vx, b.vx);
    EXPECT_EQ (a.vy, b.vy);
}
} // namespace

TEST (Tank, PlacesGrainsInTheStartingSpread)
{
    Tank tank;
    tank.particles[9] = { 1.0, 2.0, 3.0, 4.0, 7 };
    tank.time = 5.0;
    tank.draining = 0xFF;
    tank.placeGrains();

    const struct { int i; double x, y, vx, vy; } cases[] = {
        { 0, 100, 75, -25, -20 }, { 9, 122, 87, 43, -28 }, { 15, 254, 87, 55, -44 }, { 4, 188, 75, -33, -20 },
    };
    for (const auto& c : cases)
    {
        const auto& p = tank.particles[static_cast<size_t> (c.i)];
        EXPECT_EQ (p.x, c.x) << c.i;
        EXPECT_EQ (p.y, c.y) << c.i;
        EXPECT_EQ (p.vx, c.vx) << c.i;
        EXPECT_EQ (p.vy, c.vy) << c.i;
    }
    EXPECT_EQ (tank.particles[9].weight, 7);
    EXPECT_EQ (tank.time, 0.0);
    EXPECT_EQ (tank.draining, 0u);
}

TEST (Tank, CountZeroOnlyAdvancesTime)
{
    Tank tank;
    const auto before = tank.particles;
    EXPECT_EQ (tank.stepMany (0.25, 0.8, 0, 0, 0xFFFF, 0.08), 0u);
    EXPECT_EQ (tank.time, 0.25);
    for (size_t i = 0; i < 16; ++i)
        expectSameGrain (tank.particles[i], before[i]);
}

TEST (Tank, GrainBelowTheGateIsPushedUpAndKicked)
{
    // Heavy grains sit higher: deep in the outlet a large one would touch the slopes too.
    const struct { int weight; double y; } cases[] = { { 1, 112.0 }, { 4, 112.0 }, { 16, 110.0 } };
    for (const auto& [weight, y] : cases)
    {
        const double r = Tank::radius (weight);
        TankParticle grain { 180.0, y, 3.0, 10.0, weight };
        Tank::contain (grain, true);
        EXPECT_DOUBLE_EQ (grain.y, 113.0 - r);
        EXPECT_EQ (grain.x, 180.0);
        EXPECT_EQ (grain.vx, 3.0);
        // The downward 10 is reflected to -8, then raised to the minimum kick.
        EXPECT_DOUBLE_EQ (grain.vy, -55.0 / std::sqrt (weight));

        TankParticle quiet { 180.0, y, 3.0, 10.0, weight };
        Tank::contain (quiet, false);
        EXPECT_DOUBLE_EQ (quiet.vy, -8.0);
    }

    Tank tank = singleGrain (180.0, 112.0, 4);
    tank.stepMany (tankDt, 0.8, 1, 0, 0, 0.0);
    EXPECT_NEAR (tank.particles[0].y, 113.0 - 2.6, 1e-12);
    EXPECT_LE (tank.particles[0].vy, -55.0 / 2.0 + 1e-12);
}

TEST (Tank, WallsHoldGrainsInsideTheBox)
{
    const struct { double x, y; } outside[] = { { 80, 80 }, { 280, 80 }, { 150, 60 }, { 120, 110 }, { 240, 110 } };
    for (const auto& c : outside)
    {
        TankParticle grain { c.x, c.y, -5.0, 5.0, 2 };
        Tank::contain (grain, false);
        EXPECT_GE (grain.x, 87.0 + 2.3 - 1e-9) << c.x << " " << c.y;
        EXPECT_LE (grain.x, 273.0 - 2.3 + 1e-9) << c.x << " " << c.y;
        EXPECT_GE (grain.y, 68.0 + 2.3 - 1e-9) << c.x << " " << c.y;
        EXPECT_LE (grain.y, 113.0 - 2.3 + 1e-9) << c.x << " " << c.y;
    }

    // The left slope through (87, 89) and (169, 112): a grain under it ends on it.
    TankParticle grain { 128.0, 105.0, 0.0, 0.0, 1 };
    Tank::contain (grain, false);
    const double s = 0.2700654311493585 * grain.x - 0.9628419719237997 * grain.y + 62.197242991223995;
    EXPECT_NEAR (s, 2.15, 1e-12);
}

TEST (Tank, CalledGrainDrainsOnlyWhenItsWholeBodyIsOverTheOutlet)
{
    // A tiny time step keeps the grain where it is, so only the outlet test decides.
    const struct { double x, y; bool drains; } cases[] = {
        { 186.59, 104.5, true }, { 186.61, 104.5, false }, { 173.41, 104.5, true }, { 173.39, 104.5, false },
        { 180.0, 104.01, true }, { 180.0, 103.99, false },
    };
    for (const auto& c : cases)
    {
        Tank tank = singleGrain (c.x, c.y, 16);
        EXPECT_EQ (tank.stepMany (1e-9, 0.8, 1, 0, 1u, 0.0), 0u);
        EXPECT_EQ (tank.draining, c.drains ? 1u : 0u) << c.x << " " << c.y;
    }
}

TEST (Tank, DrainingGrainFallsToTheMiddleAndIsReleasedWhenClear)
{
    Tank tank = singleGrain (184.0, 119.0, 16);
    tank.particles[0].vx = 12.0;
    tank.particles[0].vy = -3.0;
    tank.draining = 1u;

    const double a = std::min (30 * tankDt, 1.0);
    EXPECT_EQ (tank.stepMany (tankDt, 0.8, 1, 0, 1u, 0.08), 0u);
    EXPECT_EQ (tank.particles[0].x, 184.0 + (180.0 - 184.0) * a);
    EXPECT_EQ (tank.particles[0].y, 119.0 + 75 * tankDt);
    EXPECT_EQ (tank.particles[0].vx, 12.0);
    EXPECT_EQ (tank.particles[0].vy, -3.0);

    int stepsToRelease = 1;
    uint32_t released = 0;
    while (released == 0u)
    {
        released = tank.stepMany (tankDt, 0.8, 1, 0, 1u, 0.08);
        ++stepsToRelease;
    }
    EXPECT_EQ (released, 1u);
    EXPECT_GE (tank.particles[0].y, 121.4);
    EXPECT_LT (tank.particles[0].y - 75 * tankDt, 121.4);
    EXPECT_EQ (stepsToRelease, 8);
    EXPECT_EQ (tank.draining, 0u);
}

TEST (Tank, CalledGrainReachesTheOutletAndIsReleased)
{
    Tank tank;
    for (auto& p : tank.particles)
        p.weight = 2;
    uint32_t released = 0;
    int steps = 0;
    while (released == 0 && steps < 2400)
    {
        released = tank.stepMany (tankDt, 0.8, 8, 0, 1u << 5, 0.08);
        ++steps;
    }
    EXPECT_EQ (released, 1u << 5);
    EXPECT_GE (tank.particles[5].y, 117.0 + Tank::radius (2));
    EXPECT_NEAR (tank.particles[5].x, 180.0, 2.0);
}

TEST (Tank, FlyingGrainsAreNotTouched)
{
    Tank tank;
    // Grain 1 overlaps grain 0 but is in flight: neither moves the other.
    tank.particles[0] = { 150.0, 90.0, 0.0, 0.0, 2 };
    tank.particles[1] = { 151.0, 90.0, 7.0, -9.0, 2 };
    const TankParticle flying = tank.particles[1];

    Tank alone = tank;
    tank.stepMany (tankDt, 0.8, 2, 1u << 1, 0, 0.08);
    alone.stepMany (tankDt, 0.8, 1, 0, 0, 0.08);
    expectSameGrain (tank.particles[1], flying);
    expectSameGrain (tank.particles[0], alone.particles[0]);
}

TEST (Tank, CalledGrainIsImmovableForOthers)
{
    Tank tank;
    tank.particles[0] = { 150.0, 90.0, 0.0, 0.0, 2 };
    tank.particles[1] = { 152.0, 90.0, -20.0, 0.0, 2 };
    Tank alone = tank;
    tank.stepMany (tankDt, 0.8, 2, 0, 1u, 0.0);
    alone.stepMany (tankDt, 0.8, 2, 1u << 1, 1u, 0.0);
    expectSameGrain (tank.particles[0], alone.particles[0]);

    const double dx = tank.particles[1].x - tank.particles[0].x;
    const double dy = tank.particles[1].y - tank.particles[0].y;
    EXPECT_GE (std::sqrt (dx * dx + dy * dy), 2 * Tank::radius (2));
    EXPECT_GT (tank.particles[1].vx, 0.0);
}

TEST (Tank, CoincidentGrainsSeparateAlongX)
{
    for (uint32_t called : { 0u, 3u })
    {
        Tank tank;
        tank.particles[0] = { 150.0, 90.0, 0.0, 0.0, 3 };
        tank.particles[1] = { 150.0, 90.0, 0.0, 0.0, 3 };
        tank.stepMany (1e-9, 0.0, 2, 0, called, 0.0);
        const auto& a = tank.particles[0];
        const auto& b = tank.particles[1];
        EXPECT_EQ (a.y, b.y);
        EXPECT_NEAR (b.x - a.x, 2 * Tank::radius (3) + 0.001, 1e-9);
        // Equal shares, whether both are free or both are called.
        EXPECT_NEAR (a.x + b.x, 300.0, 1e-9);
    }
}

TEST (Tank, LighterGrainTakesMoreOfTheSeparation)
{
    Tank tank;
    tank.particles[0] = { 150.0, 90.0, 0.0, 0.0, 1 };
    tank.particles[1] = { 152.0, 90.0, 0.0, 0.0, 3 };
    tank.stepMany (1e-9, 0.0, 2, 0, 0, 0.0);
    const double moved0 = 150.0 - tank.particles[0].x;
    const double moved1 = tank.particles[1].x - 152.0;
    EXPECT_NEAR (moved0, 3 * moved1, 1e-9);
    EXPECT_NEAR (moved0 + moved1, Tank::radius (1) + Tank::radius (3) - 2.0 + 0.001, 1e-9);
}

TEST (Tank, StirOnlyActsAboveZeroAndSaturatesAtOne)
{
    auto run = [] (double stir)
    {
        Tank tank;
        for (auto& p : tank.particles)
            p.weight = 3;
        for (int i = 0; i < 240; ++i)
            tank.stepMany (tankDt, 0.8, 8, 0, 0, stir);
        return tank;
    };
    const Tank none = run (0.0), negative = run (-1.0), one = run (1.0), five = run (5.0), some = run (0.5);
    for (size_t i = 0; i < 8; ++i)
    {
        expectSameGrain (negative.particles[i], none.particles[i]);
        expectSameGrain (five.particles[i], one.particles[i]);
    }
    EXPECT_NE (some.particles[0].x, none.particles[0].x);
    EXPECT_NE (some.particles[0].x, one.particles[0].x);
}

TEST (Tank, VelocitiesAreClampedBeforeTheMove)
{
    Tank tank = singleGrain (180.0, 85.0, 1);
    tank.particles[0].vx = 1000.0;
    tank.particles[0].vy = -1000.0;
    tank.stepMany (tankDt, 0.8, 1, 0, 0, 0.0);
    EXPECT_EQ (tank.particles[0].vx, 180.0);
    EXPECT_EQ (tank.particles[0].vy, -220.0);
    EXPECT_EQ (tank.particles[0].x, 180.0 + 180.0 * tankDt);
    EXPECT_EQ (tank.particles[0].y, 85.0 - 220.0 * tankDt);

    tank.particles[0] = { 180.0, 85.0, -1000.0, 1000.0, 1 };
    tank.stepMany (tankDt, 0.8, 1, 0, 0, 0.0);
    EXPECT_EQ (tank.particles[0].vx, -180.0);
    EXPECT_EQ (tank.particles[0].vy, 220.0);
}

TEST (Tank, GravityAndWobbleFollowTheWeight)
{
    Tank tank = singleGrain (180.0, 85.0, 4);
    tank.stepMany (tankDt, 0.8, 1, 0, 0, 0.0);
    EXPECT_EQ (tank.particles[0].vy, 0.0 + 0.8 * 100 * (0.25 * 4 + 0.5) * tankDt);
    EXPECT_EQ (tank.particles[0].vx, 0.0 + 35 * tessel::ExactMath::sin (3.1 * tankDt + 0.0) / 2.0 * tankDt);
}

TEST (Tank, ReturnGrainPutsItBackNearTheTop)
{
    Tank tank;
    tank.particles[3].weight = 4;
    tank.returnGrain (3);
    EXPECT_EQ (tank.particles[3].x, 169.0);
    EXPECT_DOUBLE_EQ (tank.particles[3].y, 76.6);
    EXPECT_EQ (tank.particles[3].vx, 17.5);
    EXPECT_EQ (tank.particles[3].vy, 0.0);

    tank.particles[10].weight = 16;
    tank.returnGrain (10);
    EXPECT_EQ (tank.particles[10].x, 147.0);
    EXPECT_DOUBLE_EQ (tank.particles[10].y, 78.4);
    EXPECT_EQ (tank.particles[10].vx, -8.75);
}
