#include "recording/SessionRecorder.h"

#include "recording/ImpactList.h"
#include "recording/LevelMeter.h"
#include "recording/RecordingWriter.h"
#include "recording/SessionPicture.h"
#include "recording/WriterThread.h"

#include "platform/FileIdentity.h"

#include <memory>
#include <vector>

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
    Recording (const RecordingRequest& r, WriterThread& w, ImpactList* i, SessionAnalysis* a,
               const SessionRecorder::Progress& p)
        : request (r), encoder (w), impacts (i), analysis (a), progress (p), expected (r.plan.expectedSeconds())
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
        // A full disk under the impact list ends the render as soon as under the recording.
        return encoder.write (audio, numSamples) && (impacts == nullptr || ! impacts->output().failed());
    }

    // Without a progress callback the render is not interrupted from here.
    bool keepGoing (double secondsDone) override { return progress == nullptr || progress (secondsDone, expected); }

    const RecordingRequest& request;
    WriterThread& encoder;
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
    // Zero has no finite decibel value, so it is written out as -inf.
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
                                                  RenderSummary& summary, juce::String& error, SessionAnalysis* analysis,
                                                  const juce::File& picture)
{
    // Every file is opened before the first sample, so that one that cannot be written
    // fails the render before any work.
    const RecordingTags tags { request.title(), ProjectInfo::name, request.commandLine() };
    RecordingWriter writer (request.output, { request.format, request.bits, request.quality, request.plan.rate,
                                              request.plan.channels, request.plan.block }, tags);
    if (! writer.isOpen())
    {
        error = writer.getError();
        return Outcome::failed;
    }
    Extras extras;
    if (! openExtras (request, picture, analysis, extras, error))
        return Outcome::failed;

    // An encoder takes about as long as the synthesis: on a thread of its own the two
    // overlap. A WAV block costs less to write than to hand over.
    WriterThread encoder (writer);
    if (request.format->isCompressed())
        encoder.start (request.plan.channels, request.plan.block);

    Recording recording (request, encoder, extras.impacts.get(), analysis, progress);
    OfflineSession session (request.plan);
    const double started = juce::Time::getMillisecondCounterHiRes();
    const auto outcome = session.run (recording);
    if (outcome == OfflineSession::Outcome::cancelled)
    {
        encoder.cancel();
        return Outcome::cancelled;
    }
    const bool encoded = encoder.finish();
    const double wall = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    if (outcome == OfflineSession::Outcome::failed || ! encoded)
    {
        if (! writer.finish())
            error = writer.getError();
        else if (extras.impacts != nullptr && ! extras.impacts->finish())
            error = extras.impacts->getError();
        else
            error = "writing '" + request.output.getFullPathName() + "' failed";
        return Outcome::failed;
    }
    if (analysis != nullptr)
        analysis->finish();

    summary.seconds = (double) session.samplesRendered() / request.plan.rate;
    summary.finalStatus = session.finalStatus();
    summary.peak = recording.meter.peak();
    summary.rms = recording.meter.rms();
    summary.impacts = recording.count;
    summary.realTimeFactor = wall > 0.0 ? summary.seconds / wall : 0.0;

    return finishAll (request, writer, extras, analysis, summary, error) ? Outcome::written : Outcome::failed;
}

// analysis is a reference to the caller's pointer: when a picture is wanted and no analysis was
// given, it is set to one that extras owns. A default juce::File means that output is not wanted,
// and its member in extras stays null.
bool SessionRecorder::openExtras (const RecordingRequest& request, const juce::File& picture, SessionAnalysis*& analysis,
                                  Extras& extras, juce::String& error)
{
    if (request.impacts != juce::File())
    {
        extras.impacts = std::make_unique<ImpactList> (request.impacts);
        if (! extras.impacts->openedOk())
        {
            error = extras.impacts->getError();
            return false;
        }
    }
    if (picture != juce::File())
    {
        extras.image = std::make_unique<PendingFile> (picture);
        if (! extras.image->isOpen())
        {
            error = extras.image->getError();
            return false;
        }
        if (analysis == nullptr)
        {
            // One column for each pixel of the plots' width, over the expected length.
            extras.ownAnalysis = std::make_unique<SessionAnalysis> (request.plan.rate, request.plan.channels,
                                                                    request.plan.expectedSeconds(), SessionPicture::plotWidth);
            analysis = extras.ownAnalysis.get();
        }
    }
    return true;
}

// Finishes every output before the single commit, so an error in any of them leaves all the
// targets uncommitted. The picture comes after the sound and the impact list, and takes its
// heading from the completed summary.
bool SessionRecorder::finishAll (const RecordingRequest& request, RecordingWriter& writer, Extras& extras,
                                 const SessionAnalysis* analysis, const RenderSummary& summary, juce::String& error)
{
    if (! writer.finish())
    {
        error = writer.getError();
        return false;
    }
    if (extras.impacts != nullptr && ! extras.impacts->finish())
    {
        error = extras.impacts->getError();
        return false;
    }
    // openExtras() makes sure there is an analysis whenever there is an image, so the pointer can
    // be followed here.
    if (extras.image != nullptr && ! SessionPicture (*analysis, request, summary).writePng (*extras.image, error))
        return false;
    // Outputs that were not asked for are passed as null.
    return PendingFile::commit ({ &writer.output(), extras.impacts != nullptr ? &extras.impacts->output() : nullptr,
                                  extras.image.get() },
                                error);
}

juce::String SessionRecorder::checkTargets (const RecordingRequest& request, const juce::File& picture)
{
    // What a name leads to: the file itself, or for a file not there yet its folder and its name.
    struct Identity
    {
        const char* what;
        FileIdentity file;
        juce::String name;
    };
    std::vector<Identity> seen;
    const std::pair<const juce::File*, const char*> outputs[] { { &request.output, "the recording" },
                                                               { &request.impacts, "the impact list" },
                                                               { &picture, "the picture" } };
    for (const auto& [file, what] : outputs)
    {
        if (*file == juce::File())
            continue;
        const auto path = file->getFullPathName();
        juce::String name;
        FileIdentity identity;
        if (FileIdentity::of (*file, identity))
        {
            if (identity.folder)
                return "'" + path + "' is a folder: " + what + " needs a file name";
        }
        else if (FileIdentity::of (file->getParentDirectory(), identity))
            name = file->getFileName();
        else
            continue;
        for (const auto& other : seen)
            if (other.file == identity && other.name == name)
                return "'" + path + "' would be both " + other.what + " and " + what + ": each needs a file of its own";
        seen.push_back ({ what, identity, name });
    }
    return {};
}
