#include "recording/SessionRecorder.h"

#include "recording/ImpactList.h"
#include "recording/LevelMeter.h"
#include "recording/RecordingWriter.h"

#include <ProjectInfo.h>

namespace
{
const char* statusName (int status)
{
    switch (status)
    {
        case SerovinEngine::Status::playing: return "playing";
        case SerovinEngine::Status::fading: return "fading";
        case SerovinEngine::Status::complete: return "complete";
        default: return "idle";
    }
}

struct Recording : OfflineSession::Listener
{
    Recording (const RecordingRequest& r, RecordingWriter& w, ImpactList* i, SessionAnalysis* a,
               const SessionRecorder::Progress& p)
        : request (r), writer (w), impacts (i), analysis (a), progress (p), expected (r.plan.expectedSeconds())
    {
    }

    void impact (long long sample, int note, double decaySeconds) override
    {
        ++count;
        if (impacts != nullptr)
            impacts->add (sample, request.plan.rate, note, decaySeconds);
        if (analysis != nullptr)
            analysis->addImpact (sample, note, decaySeconds);
    }

    bool block (const juce::AudioBuffer<float>& audio, int numSamples) override
    {
        meter.add (audio, numSamples);
        if (analysis != nullptr)
            analysis->add (audio, numSamples);
        return writer.write (audio, numSamples);
    }

    bool keepGoing (double secondsDone) override { return progress == nullptr || progress (secondsDone, expected); }

    const RecordingRequest& request;
    RecordingWriter& writer;
    ImpactList* impacts;
    SessionAnalysis* analysis;
    const SessionRecorder::Progress& progress;
    double expected;
    LevelMeter meter;
    long long count = 0;
};
} // namespace

juce::String RenderSummary::describe() const
{
    auto db = [] (double v) {
        return v > 0.0 ? juce::String (LevelMeter::decibels (v), 1) + " dBFS" : juce::String ("-inf dBFS");
    };
    return "rendered " + juce::String (seconds, 3) + " s, status " + statusName (finalStatus)
           + ", peak " + juce::String (peak, 6) + " (" + db (peak) + ")"
           + ", RMS " + juce::String (rms, 6) + " (" + db (rms) + ")"
           + ", " + juce::String (impacts) + " impacts"
           + ", " + juce::String (realTimeFactor, 1) + "x real time";
}

SessionRecorder::Outcome SessionRecorder::record (const RecordingRequest& request, const Progress& progress,
                                                  RenderSummary& summary, juce::String& error, SessionAnalysis* analysis)
{
    const auto& target = request.output;
    if (target.isDirectory() || ! target.getParentDirectory().isDirectory())
    {
        error = "cannot write '" + target.getFullPathName() + "': no such folder, or it is a folder";
        return Outcome::failed;
    }

    const RecordingTags tags { request.title(), ProjectInfo::name, request.commandLine() };
    RecordingWriter writer (target, { request.format, request.bits, request.quality, request.plan.rate,
                                      request.plan.channels, request.plan.block }, tags);
    if (! writer.isOpen())
    {
        error = writer.getError();
        return Outcome::failed;
    }

    std::unique_ptr<ImpactList> impacts;
    if (request.impacts != juce::File())
    {
        impacts = std::make_unique<ImpactList> (request.impacts);
        if (! impacts->openedOk())
        {
            error = "cannot write '" + request.impacts.getFullPathName() + "'";
            return Outcome::failed;
        }
    }

    Recording recording (request, writer, impacts.get(), analysis, progress);
    OfflineSession session (request.plan);
    const double started = juce::Time::getMillisecondCounterHiRes();
    const auto outcome = session.run (recording);
    const double wall = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    if (outcome == OfflineSession::Outcome::cancelled)
        return Outcome::cancelled;
    if (outcome == OfflineSession::Outcome::failed)
    {
        error = "writing '" + target.getFullPathName() + "' failed (disk full?)";
        return Outcome::failed;
    }
    if (analysis != nullptr)
        analysis->finish();

    if (impacts != nullptr && ! impacts->flush())
    {
        error = "writing '" + request.impacts.getFullPathName() + "' failed";
        return Outcome::failed;
    }
    if (! writer.finish())
    {
        error = writer.getError();
        return Outcome::failed;
    }
    if (impacts != nullptr && ! impacts->commit())
    {
        error = "cannot rename the finished file onto '" + request.impacts.getFullPathName() + "'";
        return Outcome::failed;
    }

    summary.seconds = (double) session.samplesRendered() / request.plan.rate;
    summary.finalStatus = session.finalStatus();
    summary.peak = recording.meter.peak();
    summary.rms = recording.meter.rms();
    summary.impacts = recording.count;
    summary.realTimeFactor = wall > 0.0 ? summary.seconds / wall : 0.0;
    return Outcome::written;
}
