#pragma once

#include "engine/SerovinEngine.h"

#include <cstdint>

// One stretch of audio played through a SerovinEngine on the calling thread, block by
// block as a device would, with the screen's actions (start, stop, sound, amounts, length)
// and the device's (shorter blocks, a restart) at random block boundaries. The calling
// thread is armed for counting after prepareToPlay and stays armed except around a restart.
struct Scenario
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    int sound = 0;
    double seconds = 1.0;
    uint32_t seed = 1;

    // Start a one-minute session and play it to its end, with no other action.
    bool timedToEnd = false;

    // Replaces the sound pipeline, to prove the counting sees what the pipeline would do.
    SerovinEngine::SignalGenerator signal = nullptr;
    void* signalContext = nullptr;
};

struct ScenarioFigures
{
    long long samples = 0;
    long long blocks = 0;
    long long playingSamples = 0;
    int starts = 0;
    int stops = 0;
    int soundChanges = 0;
    int amountChanges = 0;
    int lengthChanges = 0;
    int shortBlocks = 0;
    int restarts = 0;
    int completions = 0;

    void add (const ScenarioFigures& other) noexcept;
};

ScenarioFigures playScenario (const Scenario& scenario);
