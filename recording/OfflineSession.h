#pragma once

#include "engine/SerovinEngine.h"
#include "options/SessionOptions.h"

// One session as it is to be played offline: the screen's choices and how the render runs.
struct SessionPlan : SessionOptions
{
    double seconds = -1.0; // < 0: render until the session ends
    double stopAt = -1.0;  // < 0: never press Stop
    int rate = 48000;
    int block = 512;
    int channels = 2;

    // How long the render will last: the limit, the stop and its fade, or the session.
    double expectedSeconds() const noexcept;
};

// Plays a session through the real SerovinEngine block by block, as a device would, and
// hands every block and impact on.
class OfflineSession
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void impact (long long sample, int note, double decaySeconds) = 0;
        // The first numSamples of the block belong to the render; false ends it as failed.
        virtual bool block (const juce::AudioBuffer<float>& audio, int numSamples) = 0;
        // After each block; false cancels the render.
        virtual bool keepGoing (double secondsDone) = 0;
    };

    enum class Outcome { finished, failed, cancelled };

    explicit OfflineSession (const SessionPlan& plan);

    Outcome run (Listener& listener);

    long long samplesRendered() const noexcept { return written; }
    int finalStatus() const noexcept { return engine.status.load(); }

private:
    static void observe (int sampleInBlock, int note, double decaySeconds, void* context);

    SessionPlan plan;
    SerovinEngine engine;
    Listener* listener = nullptr;
    long long written = 0;
};
