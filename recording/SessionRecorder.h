#pragma once

#include "recording/RecordingRequest.h"
#include "recording/SessionAnalysis.h"

#include <functional>

// What a render measured, for its one-line summary.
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

// Renders a request into its files: the recording, and the impact list when asked for.
// Nothing is left under either name unless the whole render succeeded.
class SessionRecorder
{
public:
    // Told the seconds done and the seconds expected after every block; false cancels.
    using Progress = std::function<bool (double done, double expected)>;

    enum class Outcome { written, failed, cancelled };

    static Outcome record (const RecordingRequest& request, const Progress& progress, RenderSummary& summary,
                           juce::String& error, SessionAnalysis* analysis = nullptr);
};
