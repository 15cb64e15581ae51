#include "engine/SerovinEngine.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace
{
struct Run
{
    int exitCode = -1;
    juce::String output;
};

Run render (const juce::StringArray& args)
{
    juce::StringArray command { SEROVIN_RENDER_PATH };
    command.addArray (args);
    juce::ChildProcess child;
    Run run;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (120000);
    run.exitCode = (int) child.getExitCode();
    return run;
}

class RenderTool : public ::testing::Test
{
protected:
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    // Declared before folder because members are initialised in that order and the lambda below
    // uses it. TemporaryFile only chooses a name here; the lambda turns that name into a
    // directory.
    juce::TemporaryFile tempFolder;
    juce::File folder = [this] {
        tempFolder.getFile().createDirectory();
        return tempFolder.getFile();
    }();

    // TemporaryFile by itself deletes a file or an empty folder, so the contents have to be
    // removed here first.
    void TearDown() override { folder.deleteRecursively(); }
};

struct BadInput
{
    std::vector<const char*> args;
    const char* mentions;
};

TEST_F (RenderTool, RejectsBadInputNamingTheOption)
{
    const auto out = path ("x.wav");
    const std::vector<BadInput> cases {
        { { "--sound", "loud" }, "--sound" },
        { { "--sound", "3" }, "--sound" },
        { { "--minutes", "15" }, "--minutes" },
        { { "--volume", "101" }, "--volume" },
        { { "--reverb", "-1" }, "--reverb" },
        { { "--delay", "abc" }, "--delay" },
        { { "--seconds", "0" }, "--seconds" },
        { { "--stop-at", "-2" }, "--stop-at" },
        { { "--rate", "44100.5" }, "--rate" },
        { { "--block", "0" }, "--block" },
        { { "--channels", "3" }, "--channels" },
        { { "--bits", "8" }, "--bits" },
        { { "--frobnicate" }, "--frobnicate" },
        { { "--volume" }, "--volume" },
        { { "--minutes", "0" }, "--seconds" },
    };
    for (const auto& c : cases)
    {
        juce::StringArray args;
        for (auto* a : c.args)
            args.add (a);
        if (! args.contains ("-o"))
            args.addArray ({ "-o", out });
        const auto run = render (args);
        EXPECT_EQ (run.exitCode, 2) << args.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains (c.mentions)) << run.output;
    }
    const auto missingOutput = render ({ "--seconds", "1" });
    EXPECT_EQ (missingOutput.exitCode, 2);
    EXPECT_TRUE (missingOutput.output.contains ("-o")) << missingOutput.output;
    EXPECT_FALSE (file ("x.wav").exists());
}

TEST_F (RenderTool, UnwritableOutputFailsWithStatusOneAndLeavesNothing)
{
    file ("blocker").replaceWithText ("a file, not a folder");
    const auto intoFile = render ({ "--seconds", "1", "-o", path ("blocker/out.wav") });
    EXPECT_EQ (intoFile.exitCode, 1);
    EXPECT_TRUE (intoFile.output.contains ("cannot write")) << intoFile.output;

    file ("dir").createDirectory();
    const auto ontoFolder = render ({ "--seconds", "1", "-o", path ("dir") });
    EXPECT_EQ (ontoFolder.exitCode, 1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

TEST_F (RenderTool, WritesTheRequestedFormatAndLength)
{
    // 2.5 s at 8000 Hz are 20000 samples, not a multiple of the 300-sample block, so the last
    // block has to be cut. The status is still playing because the length runs out before anything
    // stops the session.
    const auto run = render ({ "--minutes", "0", "--seconds", "2.5", "--rate", "8000", "--channels", "1",
                               "--bits", "16", "--block", "300", "-o", path ("mono.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("rendered 2.500 s, status playing")) << run.output;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file ("mono.wav").createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 8000.0);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->lengthInSamples, 20000);
    EXPECT_FALSE (reader->usesFloatingPointData);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file may remain";
}

TEST_F (RenderTool, StopEndsTheSessionIdleAfterTheThreeSecondFade)
{
    const auto run = render ({ "--stop-at", "30", "--rate", "8000", "-o", path ("stop.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("status idle")) << run.output;
    const double seconds = run.output.fromFirstOccurrenceOf ("rendered ", false, false).getDoubleValue();
    EXPECT_GE (seconds, 30.0 + SerovinEngine::stopFadeSeconds);
    EXPECT_LT (seconds, 30.1 + SerovinEngine::stopFadeSeconds);
}

TEST_F (RenderTool, SameOptionsGiveByteIdenticalFiles)
{
    const juce::StringArray common { "--sound", "night-sky", "--seconds", "20", "--stop-at", "12", "--rate", "22050" };
    auto a = common, b = common;
    a.addArray ({ "-o", path ("a.wav"), "--impacts", path ("a.csv") });
    b.addArray ({ "-o", path ("b.wav"), "--impacts", path ("b.csv") });
    ASSERT_EQ (render (a).exitCode, 0);
    ASSERT_EQ (render (b).exitCode, 0);
    juce::MemoryBlock wavA, wavB;
    file ("a.wav").loadFileAsData (wavA);
    file ("b.wav").loadFileAsData (wavB);
    // 20 s of stereo in 4-byte samples, without the header. --seconds wins over the earlier stop,
    // so the file runs on past the fade that begins at 12 s.
    EXPECT_GT (wavA.getSize(), (size_t) 20 * 22050 * 2 * 4);
    EXPECT_TRUE (wavA == wavB);
    EXPECT_EQ (file ("a.csv").loadFileAsString(), file ("b.csv").loadFileAsString());
    EXPECT_TRUE (file ("a.csv").loadFileAsString().startsWith ("sample,seconds,note,decay_seconds\n"));
}
} // namespace
