#pragma once

#include "RenderOptions.h"

#include <juce_core/juce_core.h>

// Renders one session through the real SerovinEngine, block by block as a device would,
// into a WAV file (and optionally the impact timeline into a CSV file).
struct RenderSummary
{
    double seconds = 0.0;
    int finalStatus = 0;
    float peak = 0.0f;
    double rms = 0.0;
    long long impacts = 0;
    double realTimeFactor = 0.0;

    juce::String describe() const;
};

class SessionRenderer
{
public:
    explicit SessionRenderer (const RenderOptions& options);

    // Returns false with a message when an output cannot be written; nothing half-written
    // is left behind.
    bool render (RenderSummary& summary, juce::String& error);

private:
    const RenderOptions& options;
};
