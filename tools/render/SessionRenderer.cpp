/*
 * Renders a session to a WAV file, with an optional CSV of its impacts, by calling the engine's
 * audio callback in a loop instead of from a sound device. Each block is measured for peak and
 * RMS, then written, and the running sample count decides when the stop is posted, when a limited
 * render ends and where impacts lie in time. Both files grow under temporary names and are renamed
 * only once flushed and closed, so a failure while rendering leaves the targets as they were.
 */
#include "SessionRenderer.h"

#include "engine/SerovinEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>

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

// A file written beside its target and renamed over it at the end, so that a failed or
// interrupted render never leaves a half-written file under the requested name.
class PendingFile
{
public:
    // For out.wav in process 412 the temporary is .out.wav.part-412. Being in the target's folder
    // keeps the rename within one folder, and the process id keeps simultaneous renders of one
    // target apart.
    explicit PendingFile (const juce::File& target)
        : destination (target),
          temporary (target.getSiblingFile ("." + target.getFileName() + ".part-"
                                            + juce::String ((int) getpid())))
    {
        // A JUCE file stream appends to a file that already exists, so a leftover of the same name
        // has to go first.
        temporary.deleteFile();
    }

    ~PendingFile()
    {
        if (! committed)
            temporary.deleteFile();
    }

    const juce::File& file() const { return temporary; }

    // Close the stream on the temporary before calling this. If the move fails, committed stays
    // false and the destructor deletes the temporary.
    bool commit()
    {
        committed = temporary.moveFileTo (destination);
        return committed;
    }

private:
    juce::File destination, temporary;
    bool committed = false;
};

// Travels through the engine's callback as its context pointer, so it has to stay alive while the
// engine renders. render() moves blockStart on before each block.
struct ImpactLog
{
    juce::FileOutputStream* csv = nullptr;
    long long blockStart = 0;
    double rate = 48000.0;
    long long count = 0;

    static void record (int sampleInBlock, int note, double decaySeconds, void* context)
    {
        auto& log = *static_cast<ImpactLog*> (context);
        // Counted before the CSV test, because the summary reports impacts even when no timeline
        // was asked for.
        ++log.count;
        if (log.csv == nullptr)
            return;
        // Sample 10 of a block starting at 1024 is 1034 in the file, or about 0.02154 s at 48000
        // Hz. Seventeen significant digits let a reader recover the exact double.
        const long long index = log.blockStart + sampleInBlock;
        char line[160];
        std::snprintf (line, sizeof (line), "%lld,%.17g,%d,%.17g\n", index, (double) index / log.rate, note,
                       decaySeconds);
        log.csv->writeText (line, false, false, nullptr);
    }
};

void drawProgress (double done, double total, double speed)
{
    const int width = 30;
    const double fraction = total > 0.0 ? juce::jlimit (0.0, 1.0, done / total) : 0.0;
    const int filled = (int) (fraction * width);
    std::fprintf (stderr, "\r[%.*s%*s] %7.1f s  %6.1fx", filled, "##############################",
                  width - filled, "", done, speed);
    std::fflush (stderr);
}
} // namespace

juce::String RenderSummary::describe() const
{
    // The logarithm of 0 is minus infinity, so silence is spelled out. A value of 0.5 reads as
    // -6.0 dBFS.
    auto db = [] (double v) { return v > 0.0 ? juce::String (20.0 * std::log10 (v), 1) + " dBFS" : juce::String ("-inf dBFS"); };
    return "rendered " + juce::String (seconds, 3) + " s, status " + statusName (finalStatus)
           + ", peak " + juce::String (peak, 6) + " (" + db (peak) + ")"
           + ", RMS " + juce::String (rms, 6) + " (" + db (rms) + ")"
           + ", " + juce::String (impacts) + " impacts"
           + ", " + juce::String (realTimeFactor, 1) + "x real time";
}

SessionRenderer::SessionRenderer (const RenderOptions& o) : options (o) {}

// Returns false with a message on failure and fills the summary only on success.
bool SessionRenderer::render (RenderSummary& summary, juce::String& error)
{
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (options.output);
    if (target.isDirectory() || ! target.getParentDirectory().isDirectory())
    {
        error = "cannot write '" + options.output + "': no such folder, or it is a folder";
        return false;
    }

    // Declared before the stream and the writer, so on an early return those are destroyed first
    // and the file is closed before its temporary is deleted. csvFile and csv below follow the
    // same order.
    PendingFile wav (target);
    auto stream = wav.file().createOutputStream();
    if (stream == nullptr || stream->failedToOpen())
    {
        error = "cannot write '" + options.output + "': " + (stream != nullptr ? stream->getStatus().getErrorMessage() : juce::String ("permission denied"));
        return false;
    }

    juce::WavAudioFormat format;
    // The writer takes over the stream only if it is created, so the unique_ptr keeps ownership
    // until the null check has passed.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), options.rate, (unsigned int) options.channels, options.bits, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot create a WAV writer for '" + options.output + "'";
        return false;
    }
    stream.release(); // the writer owns the stream now

    std::unique_ptr<PendingFile> csvFile;
    std::unique_ptr<juce::FileOutputStream> csv;
    if (options.impacts.isNotEmpty())
    {
        csvFile = std::make_unique<PendingFile> (juce::File::getCurrentWorkingDirectory().getChildFile (options.impacts));
        csv = csvFile->file().createOutputStream();
        if (csv == nullptr || csv->failedToOpen())
        {
            error = "cannot write '" + options.impacts + "'";
            return false;
        }
        csv->writeText ("sample,seconds,note,decay_seconds\n", false, false, nullptr);
    }

    SerovinEngine engine;
    ImpactLog log;
    log.csv = csv.get();
    log.rate = options.rate;
    engine.observeImpacts (&ImpactLog::record, &log);

    // As the screen does: the choices go into the control block, then Start is posted.
    engine.sound = options.sound;
    engine.minutes = options.minutes;
    // The options hold percentages and the engine takes fractions: 70 becomes 0.7.
    engine.volume = (float) (options.volume / 100.0);
    engine.reverb = (float) (options.reverb / 100.0);
    engine.delay = (float) (options.delay / 100.0);
    engine.prepareToPlay (options.block, (double) options.rate);
    engine.command = SerovinEngine::Command::start;

    // -1 stands for not given, here and for stopSample. Rounding gives whole samples: 1.5 s at
    // 44100 Hz is 66150.
    const long long limit = options.seconds >= 0.0 ? (long long) std::llround (options.seconds * options.rate) : -1;
    const long long stopSample = options.stopAt >= 0.0 ? (long long) std::llround (options.stopAt * options.rate) : -1;
    // Used only for the progress bar. It stays 0 when the minutes are 0 and neither other option
    // is given.
    const double expected = limit >= 0 ? options.seconds
                          : options.stopAt >= 0.0 ? options.stopAt + SerovinEngine::stopFadeSeconds
                                                  : options.minutes * 60.0;

    juce::AudioBuffer<float> buffer (options.channels, options.block);
    const bool showProgress = isatty (fileno (stderr)) != 0;
    const double started = juce::Time::getMillisecondCounterHiRes();
    double lastDrawn = 0.0;
    long long written = 0;
    bool stopPosted = false;
    double sumSquares = 0.0;
    float peak = 0.0f;

    for (;;)
    {
        if (limit >= 0 && written >= limit)
            break;
        // The stop is posted once and only between blocks: with blocks of 512, a stop at sample
        // 1000 goes out before the block that starts at 1024.
        if (! stopPosted && stopSample >= 0 && written >= stopSample)
        {
            engine.command = SerovinEngine::Command::stop;
            stopPosted = true;
        }

        // Set before the engine runs, because record() adds it to positions counted from the start
        // of the block.
        log.blockStart = written;
        juce::AudioSourceChannelInfo info (&buffer, 0, options.block);
        engine.getNextAudioBlock (info);

        // The engine fills whole blocks, and the limit cuts the last one: of 1000 samples in
        // blocks of 512, the second block keeps 488.
        const int keep = limit >= 0 ? (int) std::min<long long> (options.block, limit - written) : options.block;
        for (int ch = 0; ch < options.channels; ++ch)
        {
            const float* data = buffer.getReadPointer (ch);
            peak = std::max (peak, buffer.getMagnitude (ch, 0, keep));
            // Four partial sums: one running sum would wait on every addition.
            double partial[4] = {};
            int i = 0;
            for (; i + 4 <= keep; i += 4)
                for (int k = 0; k < 4; ++k)
                    partial[k] += (double) data[i + k] * data[i + k];
            // Takes what is left after the groups of four: with 10 samples, the last two.
            for (; i < keep; ++i)
                partial[0] += (double) data[i] * data[i];
            sumSquares += (partial[0] + partial[1]) + (partial[2] + partial[3]);
        }
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, keep))
        {
            error = "writing '" + options.output + "' failed (disk full?)";
            return false;
        }
        written += keep;

        const int status = engine.status.load();
        // Without a limit the engine's own end stops the loop, after the block that reached it is
        // written. With a limit the loop runs on to that sample, even past completion.
        if (limit < 0 && (status == SerovinEngine::Status::complete || (status == SerovinEngine::Status::idle && written > 0)))
            break;

        if (showProgress)
        {
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (now - lastDrawn > 100.0)
            {
                lastDrawn = now;
                const double done = (double) written / options.rate;
                drawProgress (done, expected > 0.0 ? expected : done, done / std::max (1e-3, (now - started) / 1000.0));
            }
        }
    }

    const double wall = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    if (showProgress)
        std::fprintf (stderr, "\r%*s\r", 60, "");

    // Flushed explicitly because a destructor could not report a failure. The reset then deletes
    // the writer and its stream, closing the file for the rename.
    if (! writer->flush())
    {
        error = "writing '" + options.output + "' failed (disk full?)";
        return false;
    }
    writer.reset();
    if (csv != nullptr)
    {
        csv->flush();
        // Results of the single writes are not looked at, so a failed one has to show in the
        // stream's status here.
        if (csv->getStatus().failed())
        {
            error = "writing '" + options.impacts + "' failed";
            return false;
        }
        csv.reset();
    }

    if (! wav.commit() || (csvFile != nullptr && ! csvFile->commit()))
    {
        error = "cannot rename the finished file onto '" + options.output + "'";
        return false;
    }

    summary.seconds = (double) written / options.rate;
    summary.finalStatus = engine.status.load();
    summary.peak = peak;
    // The squares were summed over all channels, hence the division by samples times channels: two
    // channels held at 0.5 give 0.5, not 0.71. Nothing written gives 0 instead of a division by
    // zero.
    summary.rms = written > 0 ? std::sqrt (sumSquares / ((double) written * options.channels)) : 0.0;
    summary.impacts = log.count;
    summary.realTimeFactor = wall > 0.0 ? summary.seconds / wall : 0.0;
    return true;
}
