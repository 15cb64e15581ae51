#pragma once

#include <cstdint>

namespace tessel
{
// The simulation's settings, built afresh for every audio block and read during a call
// only. Values are clamped where they are used; the defaults are the session engine's.
struct Settings
{
    int32_t stepCount = 8;
    int32_t transpose = 0;
    int32_t scale = 2;
    int32_t octaves = 1;
    int32_t weightShift = 1;
    int32_t loopMode = 0;
    int32_t division = 1;
    int32_t material = 0;
    bool shuffled = true;
    bool slowAfterBounce = false;
    float tempo = 36.0f;
    float decay = 0.95f;
    float mutationChance = 0.02f;
    float gravity = 0.8f;
    float dropHeight = 1.0f;
    float scatter = 0.0f;
    float bounce = 0.0f;
    float stir = 0.08f;
    float launch = 0.0f;
};
} // namespace tessel
