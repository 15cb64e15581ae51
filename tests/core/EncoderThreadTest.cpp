#include "recording/SessionRecorder.h"

#include "support/RecordingFolder.h"
#include "support/RefusedThreads.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/resource.h>

namespace
{
int threadsOfThisProcess()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

// Files may grow to a size and no further, as on a disk that fills up: a write past it
// fails with EFBIG.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (juce::int64 bytes) : previousSignal (std::signal (SIGXFSZ, SIG_IGN))
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = (rlim_t) bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousSignal);
    }

private:
    rlimit previous {};
    void (*previousSignal) (int);
};

class EncoderThread : public testing_support::RecordingFolderTest
{
protected:
    EncoderThread() : RecordingFolderTest ("encoder-thread") {}
};

// A cancel drops what the encoder has not written yet and joins its thread: nothing is left
// of the render, neither a file nor a thread.
TEST_F (EncoderThread, ACancelMidwayJoinsTheThreadAndLeavesNoFile)
{
    for (const char* name : { "flac", "ogg", "opus", "mp3" })
    {
        SCOPED_TRACE (name);
        auto r = request ("x");
        r.output = folder.getChildFile (juce::String ("cancelled.") + name);
        r.format = RecordingFormat::named (name);
        r.impacts = folder.getChildFile ("cancelled.csv");
        const int threads = threadsOfThisProcess();
        int encoders = 0;
        RenderSummary summary;
        juce::String error;
        const auto outcome = SessionRecorder::record (
            r,
            [&] (double done, double) {
                encoders = threadsOfThisProcess() - threads;
                return done < 2.0;
            },
            summary, error);
        EXPECT_EQ (outcome, SessionRecorder::Outcome::cancelled);
        EXPECT_EQ (encoders, 1) << "the encoder ran on the render's own thread";
        EXPECT_EQ (threadsOfThisProcess(), threads) << "the encoder's thread outlived the cancelled render";
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "a file was left";
    }
}

// A compressed format is encoded on a thread of its own that ends with the render; when no
// thread can be started, on the render's own thread between the blocks. The bytes are the
// same either way.
TEST_F (EncoderThread, EveryFormatWritesTheSameBytesWhetherOrNotItsEncoderHasAThread)
{
    for (const auto& format : RecordingFormat::all())
    {
        SCOPED_TRACE (format.name);
        juce::MemoryBlock bytes[2];
        int encoders[2] {};
        for (int refused = 0; refused < 2; ++refused)
        {
            auto r = request ("x");
            r.plan.seconds = 4.0;
            r.format = &format;
            r.output = folder.getChildFile ((refused ? "one-thread." : "two-threads.") + juce::String (format.name));
            const int threads = threadsOfThisProcess();
            std::optional<testing_support::RefusedThreads> refusal;
            if (refused)
                refusal.emplace();
            RenderSummary summary;
            juce::String error;
            const auto outcome = SessionRecorder::record (
                r,
                [&] (double, double) {
                    encoders[refused] = std::max (encoders[refused], threadsOfThisProcess() - threads);
                    return true;
                },
                summary, error);
            ASSERT_EQ (outcome, SessionRecorder::Outcome::written) << error;
            EXPECT_EQ (threadsOfThisProcess(), threads) << "a thread outlived the render";
            ASSERT_TRUE (r.output.loadFileAsData (bytes[refused]));
        }
        EXPECT_EQ (encoders[0], format.isCompressed() ? 1 : 0);
        EXPECT_EQ (encoders[1], 0);
        EXPECT_GT (bytes[0].getSize(), 1000u);
        EXPECT_TRUE (bytes[0] == bytes[1]) << "the encoder's thread changed the file";
    }
    EXPECT_GT (testing_support::RefusedThreads::refusals(), 0) << "no thread was refused: nothing was tested";
}

// The encoder's thread learns of a failed write, the render's thread a few blocks later;
// the render then ends as it does with the encoder on its own thread: failed, with the
// file's name and the cause, no part-file left and no thread.
TEST_F (EncoderThread, AWriteFailingMidwayEndsTheRenderAsWithoutTheEncoderThread)
{
    for (const char* name : { "flac", "ogg", "opus", "mp3" })
    {
        SCOPED_TRACE (name);
        auto r = request ("x");
        r.plan.seconds = 30.0;
        r.output = folder.getChildFile (juce::String ("take.") + name);
        r.format = RecordingFormat::named (name);
        RenderSummary summary;
        juce::String error;
        ASSERT_EQ (SessionRecorder::record (r, nullptr, summary, error), SessionRecorder::Outcome::written) << error;
        const auto size = r.output.getSize();
        ASSERT_TRUE (r.output.deleteFile());

        double reached[2] {};
        juce::String errors[2];
        for (int refused = 0; refused < 2; ++refused)
        {
            const int threads = threadsOfThisProcess();
            std::optional<testing_support::RefusedThreads> refusal;
            if (refused)
                refusal.emplace();
            FileSizeLimit limit (size / 2);
            const auto outcome = SessionRecorder::record (
                r,
                [&] (double done, double) {
                    reached[refused] = done;
                    return true;
                },
                summary, errors[refused]);
            EXPECT_EQ (outcome, SessionRecorder::Outcome::failed);
            EXPECT_EQ (threadsOfThisProcess(), threads) << "a thread outlived the failed render";
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "a file was left";
        }
        EXPECT_EQ (errors[0], "writing '" + r.output.getFullPathName() + "' failed: File too large");
        EXPECT_EQ (errors[1], errors[0]);
        EXPECT_LT (reached[1], 25.0) << "the write did not fail midway";
        EXPECT_GT (reached[0], reached[1]);
        EXPECT_LT (reached[0], reached[1] + 0.5) << "the render went on after its encoder had failed";
    }
}
} // namespace
