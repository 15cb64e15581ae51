#pragma once

#include "sim/Settings.h"

namespace testing_support
{
// The record the session engine builds for every block, written out field by field, so that
// tests compare the engine and the simulation with the record as it is meant to be rather than
// with whatever the record's defaults happen to be.
inline tessel::Settings sessionSettings (int transpose = 0)
{
    tessel::Settings s;
    s.stepCount = 8;
    s.transpose = transpose;
    s.scale = 2;
    s.octaves = 1;
    s.weightShift = 1;
    s.loopMode = 0;
    s.division = 1;
    s.material = 0;
    s.shuffled = true;
    s.slowAfterBounce = false;
    s.tempo = 36.0f;
    s.decay = 0.95f;
    s.mutationChance = 0.02f;
    s.gravity = 0.8f;
    s.dropHeight = 1.0f;
    s.scatter = 0.0f;
    s.bounce = 0.0f;
    s.stir = 0.08f;
    s.launch = 0.0f;
    return s;
}
} // namespace testing_support
