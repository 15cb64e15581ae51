#pragma once

#include "engine/OfflineSession.h"
#include "engine/RecordingFormat.h"
#include "engine/SessionAnalysis.h"

#include <functional>

// A recording to make: the session, the file and its format, and the impact list beside it.
struct RecordingRequest
{
    SessionPlan plan;
    juce::File output;
    const RecordingFormat* format = nullptr;
    int bits = 0;          // 0: the format's default depth
    double quality = -1.0; // lossy formats: 0 to 10; < 0: the default
    juce::File impacts;    // also write the impact timeline as CSV, when set

    // "Warm light, 10 minutes": the sound and how long the recording lasts.
    juce::String title() const;
    // The tessel-render options that make this file again (all but the file names).
    juce::String commandLine() const;
};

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
