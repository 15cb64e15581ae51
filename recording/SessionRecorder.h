#pragma once

#include "recording/RecordingRequest.h"
#include "recording/SessionAnalysis.h"

#include <functional>
#include <memory>

class ImpactList;
class PendingFile;
class RecordingWriter;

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

// Renders a request into its files: the recording, and the impact list and the picture
// when asked for. They take their targets' places together once all of them are written
// and on the disk; until then, and when anything fails, every target stays as it was.
class SessionRecorder
{
public:
    // Told the seconds done and the seconds expected after every block; false cancels.
    using Progress = std::function<bool (double done, double expected)>;

    enum class Outcome { written, failed, cancelled };

    // The analysis, when given, is what the picture is drawn from.
    static Outcome record (const RecordingRequest& request, const Progress& progress, RenderSummary& summary,
                           juce::String& error, SessionAnalysis* analysis = nullptr, const juce::File& picture = {});

    // Before any work: empty, or why the files named cannot all be written by one render
    // (a folder, or one file named twice, also through a link).
    static juce::String checkTargets (const RecordingRequest& request, const juce::File& picture = {});

private:
    // The files written beside the recording, and the analysis a picture is drawn from when
    // the caller has none.
    struct Extras
    {
        std::unique_ptr<ImpactList> impacts;
        std::unique_ptr<PendingFile> image;
        std::unique_ptr<SessionAnalysis> ownAnalysis;
    };

    // The steps around the render: the other files opened, then everything finished and put
    // in place together.
    static bool openExtras (const RecordingRequest& request, const juce::File& picture, SessionAnalysis*& analysis,
                            Extras& extras, juce::String& error);
    static bool finishAll (const RecordingRequest& request, RecordingWriter& writer, Extras& extras,
                           const SessionAnalysis* analysis, const RenderSummary& summary, juce::String& error);
};
