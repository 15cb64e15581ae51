#include "engine/SerovinEngine.h"
#include "recording/SessionAnalysis.h"
#include "recording/SessionPicture.h"

#include "support/BadSessionOptions.h"
#include "support/PictureReading.h"
#include "support/ProgramRun.h"
#include "support/SessionFigures.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <memory>

namespace
{
using testing_support::ProgramRun;
using testing_support::runProgram;

ProgramRun render (const juce::StringArray& args)
{
    juce::StringArray command { SEROVIN_RENDER_PATH };
    command.addArray (args);
    return runProgram (command);
}

class RenderTool : public ::testing::Test
{
protected:
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    juce::TemporaryFile tempFolder;
    juce::File folder = [this] {
        tempFolder.getFile().createDirectory();
        return tempFolder.getFile();
    }();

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
    std::vector<BadInput> cases {
        { { "--seconds", "0" }, "--seconds" },
        { { "--stop-at", "-2" }, "--stop-at" },
        { { "--rate", "44100.5" }, "--rate" },
        { { "--block", "0" }, "--block" },
        { { "--channels", "3" }, "--channels" },
        { { "--bits", "8" }, "--bits" },
        { { "--frobnicate" }, "--frobnicate" },
        { { "--minutes", "0" }, "--seconds" },
    };
    for (const auto& shared : testing_support::badSessionOptions)
        cases.push_back ({ shared.args, shared.message });
    for (const auto& c : cases)
    {
        // The output first, so that an option left without its value is the last word.
        juce::StringArray args { "-o", out };
        for (auto* a : c.args)
            args.add (a);
        const auto run = render (args);
        EXPECT_EQ (run.exitCode, 2) << args.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains (c.mentions)) << run.output;
    }
    const auto missingOutput = render ({ "--seconds", "1" });
    EXPECT_EQ (missingOutput.exitCode, 2);
    EXPECT_TRUE (missingOutput.output.contains ("-o")) << missingOutput.output;
    EXPECT_FALSE (file ("x.wav").exists());
}

TEST_F (RenderTool, UnwritableOutputFailsWithStatusOneAndAFolderWithTwoBeforeAnyWork)
{
    file ("blocker").replaceWithText ("a file, not a folder");
    const auto intoFile = render ({ "--seconds", "1", "-o", path ("blocker/out.wav") });
    EXPECT_EQ (intoFile.exitCode, 1);
    EXPECT_TRUE (intoFile.output.contains ("cannot write")) << intoFile.output;

    file ("dir").createDirectory();
    const auto ontoFolder = render ({ "--seconds", "1", "-o", path ("dir") });
    EXPECT_EQ (ontoFolder.exitCode, 2);
    EXPECT_TRUE (ontoFolder.output.contains ("is a folder")) << ontoFolder.output;
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

#if ! defined(_WIN32)
// A disk that cannot flush: every file the render would replace keeps its old contents, no
// part-file is left, and the render fails naming the file and the cause. (The fault is loaded
// through the dynamic linker.)
TEST_F (RenderTool, AFlushThatFailsLeavesEveryOldFileAndStatusOne)
{
    const std::pair<const char*, const char*> targets[] = { { "take.flac", "old take" }, { "take.csv", "old list" }, { "take.png", "old picture" } };
    for (const auto& [name, old] : targets)
        ASSERT_TRUE (file (name).replaceWithText (old));
    const auto run = runProgram ({ "env", "LD_PRELOAD=" SEROVIN_FAULTS_PATH, "TESSEL_FAIL_FSYNC=1", SEROVIN_RENDER_PATH, "--minutes", "0",
                                   "--seconds", "2", "--rate", "8000", "-o", path ("take.flac"), "--impacts", path ("take.csv"),
                                   "--picture", path ("take.png") });
    ASSERT_TRUE (run.output.contains ("tessel-faults: fsync #1 failed")) << "no flush was made to fail: " << run.output;
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("'" + path ("take.flac") + "' failed: Input/output error")) << run.output;
    for (const auto& [name, old] : targets)
        EXPECT_EQ (file (name).loadFileAsString(), old) << name;
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3) << "part-files were left";
}
#endif

TEST_F (RenderTool, WritesTheRequestedFormatAndLength)
{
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
    EXPECT_GE (seconds, 30.0 + testing_support::stopFadeSeconds);
    EXPECT_LT (seconds, 30.1 + testing_support::stopFadeSeconds);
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
    EXPECT_GT (wavA.getSize(), (size_t) 20 * 22050 * 2 * 4);
    EXPECT_TRUE (wavA == wavB);
    EXPECT_EQ (file ("a.csv").loadFileAsString(), file ("b.csv").loadFileAsString());
    EXPECT_TRUE (file ("a.csv").loadFileAsString().startsWith ("sample,seconds,note,decay_seconds\n"));
}
} // namespace

namespace
{
// Title, artist and comment as each format's own tools read them (WAV's through the
// framework's reader).
std::map<juce::String, juce::String> tagsOf (const juce::File& f)
{
    std::map<juce::String, juce::String> tags;
    const auto path = f.getFullPathName();
    const auto extension = f.getFileExtension();
    auto fromLines = [&] (const juce::String& text, const char* title, const char* artist, const char* comment) {
        juce::StringArray lines;
        lines.addLines (text);
        for (auto line : lines)
        {
            line = line.trim();
            for (auto [key, prefix] : { std::pair { "title", title }, { "artist", artist }, { "comment", comment } })
                if (line.startsWithIgnoreCase (prefix))
                    tags[key] = line.substring ((int) std::strlen (prefix));
        }
    };
    if (extension == ".flac")
        fromLines (runProgram ({ "metaflac", "--export-tags-to=-", path }).output, "title=", "artist=", "comment=");
    else if (extension == ".ogg")
        fromLines (runProgram ({ "ogginfo", path }).output, "TITLE=", "ARTIST=", "COMMENT=");
    else if (extension == ".opus")
        fromLines (runProgram ({ "opusinfo", path }).output, "TITLE=", "ARTIST=", "COMMENT=");
    else if (extension == ".mp3")
        fromLines (runProgram ({ "id3v2", "-l", path }).output, "TIT2 (Title/songname/content description): ",
                   "TPE1 (Lead performer(s)/Soloist(s)): ", "COMM (Comments): ()[eng]: ");
    else
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (f.createInputStream().release(), true));
        if (reader != nullptr)
        {
            tags["title"] = reader->metadataValues["INAM"];
            tags["artist"] = reader->metadataValues["IART"];
            tags["comment"] = reader->metadataValues["ICMT"];
        }
    }
    return tags;
}

// Seconds of sound, as each format's own tools count them.
double secondsOf (const juce::File& f)
{
    const auto path = f.getFullPathName();
    const auto extension = f.getFileExtension();
    if (extension == ".flac")
        return runProgram ({ "metaflac", "--show-total-samples", path }).output.getDoubleValue()
               / runProgram ({ "metaflac", "--show-sample-rate", path }).output.getDoubleValue();
    if (extension == ".ogg" || extension == ".opus")
    {
        const auto info = runProgram ({ extension == ".ogg" ? "ogginfo" : "opusinfo", path }).output;
        const auto length = info.fromFirstOccurrenceOf ("Playback length: ", false, false).upToFirstOccurrenceOf ("s", false, false);
        return length.upToFirstOccurrenceOf ("m:", false, false).getDoubleValue() * 60.0
               + length.fromFirstOccurrenceOf ("m:", false, false).getDoubleValue();
    }
    // soxi may warn first.
    return runProgram ({ "soxi", "-D", path }).output.trim().fromLastOccurrenceOf ("\n", false, false).getDoubleValue();
}

struct FormatCheck
{
    const char* name;
    std::vector<const char*> check; // the format's own decoder; the file's path follows
    double slack;                   // seconds an encoder may add in padding
};

const std::vector<FormatCheck> formatChecks {
    { "s.wav", { "sox", "-V1" }, 0.0005 },
    { "s.flac", { "flac", "-s", "-t" }, 0.0005 },
    { "s.ogg", { "ogginfo", "-q" }, 0.0005 },
    { "s.opus", { "opusinfo", "-q" }, 0.0005 },
    { "s.mp3", { "sox", "-V1" }, 0.06 },
};
} // namespace

TEST_F (RenderTool, EveryFormatDecodesWithItsOwnToolsLastsTheSessionAndCarriesTheTags)
{
    // Stop after 8 seconds: the session lasts until its stop fade has run out, and the
    // recording to the end of that block (512 samples).
    const double length = 8.0 + testing_support::stopFadeSeconds;
    const double lastBlock = 512.0 / 48000.0;
    for (const auto& c : formatChecks)
    {
        SCOPED_TRACE (c.name);
        const auto made = render ({ "--sound", "warm-light", "--minutes", "0", "--stop-at", "8", "--volume", "40",
                                    "-o", path (c.name) });
        ASSERT_EQ (made.exitCode, 0) << made.output;

        juce::StringArray check;
        for (auto* a : c.check)
            check.add (a);
        check.add (path (c.name));
        if (check[0] == "sox")
            check.addArray ({ "-n", "stat" });
        const auto decoded = runProgram (check);
        EXPECT_EQ (decoded.exitCode, 0) << decoded.output;
        EXPECT_FALSE (decoded.output.containsIgnoreCase ("error")) << decoded.output;

        EXPECT_GE (secondsOf (file (c.name)), length - 0.0005);
        EXPECT_LE (secondsOf (file (c.name)), length + lastBlock + c.slack);

        auto tags = tagsOf (file (c.name));
        EXPECT_EQ (tags["title"], "Warm light, no time limit, 11 seconds");
        EXPECT_EQ (tags["artist"], "Tessel Serovin");
        EXPECT_TRUE (tags["comment"].startsWith ("tessel-render --sound warm-light --minutes 0 --volume 40 --reverb 60 "
                                                 "--delay 18 --stop-at 8 --rate 48000 --block 512 --channels 2 --format "
                                                 + file (c.name).getFileExtension().substring (1)))
            << tags["comment"];
    }
}

TEST_F (RenderTool, FlacDecodesToExactlyTheSamplesOfTheWavAtTheSameDepth)
{
    for (const char* bits : { "16", "24" })
    {
        SCOPED_TRACE (juce::String (bits) + " bits");
        const juce::StringArray session { "--sound", "night-sky", "--minutes", "0", "--seconds", "30", "--bits", bits };
        auto wav = session, flac = session;
        wav.addArray ({ "-o", path ("s.wav") });
        flac.addArray ({ "-o", path ("s.flac") });
        ASSERT_EQ (render (wav).exitCode, 0);
        ASSERT_EQ (render (flac).exitCode, 0);
        const auto decoded = runProgram ({ "flac", "-s", "-d", "-f", "-o", path ("decoded.wav"), path ("s.flac") });
        ASSERT_EQ (decoded.exitCode, 0) << decoded.output;

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> a (format.createReaderFor (file ("s.wav").createInputStream().release(), true));
        std::unique_ptr<juce::AudioFormatReader> b (format.createReaderFor (file ("decoded.wav").createInputStream().release(), true));
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        EXPECT_EQ (a->bitsPerSample, (unsigned) juce::String (bits).getIntValue());
        EXPECT_EQ (b->bitsPerSample, a->bitsPerSample);
        ASSERT_EQ (a->lengthInSamples, 30 * 48000);
        ASSERT_EQ (b->lengthInSamples, a->lengthInSamples);

        const int n = (int) a->lengthInSamples;
        std::vector<int> left[2], right[2];
        for (int k = 0; k < 2; ++k)
        {
            left[k].resize ((size_t) n);
            right[k].resize ((size_t) n);
            int* channels[] = { left[k].data(), right[k].data(), nullptr };
            ASSERT_TRUE ((k == 0 ? a : b)->read (channels, 2, 0, n, false));
        }
        EXPECT_TRUE (left[0] == left[1]);
        EXPECT_TRUE (right[0] == right[1]);
        const auto loud = std::count_if (left[0].begin(), left[0].end(), [] (int v) { return std::abs (v) > (1 << 24); });
        EXPECT_GT (loud, n / 10) << "the session should not be silent";
    }
}

TEST_F (RenderTool, CombinationsAFormatCannotHoldExitTwoBeforeAnyWork)
{
    const std::vector<BadInput> cases {
        { { "--bits", "32", "-o", "x.flac" }, "--bits 32: FLAC holds 24 or 16 bits" },
        { { "--rate", "44100", "-o", "x.opus" }, "--rate 44100: Opus takes 8000, 12000, 16000, 24000, 48000 Hz" },
        { { "--rate", "96000", "-o", "x.mp3" }, "--rate 96000: MP3 takes" },
        { { "--rate", "384000", "-o", "x.ogg" }, "--rate 384000: Ogg Vorbis takes 8000 to 192000 Hz" },
        { { "--bits", "16", "-o", "x.mp3" }, "--bits 16: MP3 is lossy" },
        { { "--quality", "5", "-o", "x.wav" }, "--quality: WAV is lossless" },
        { { "--quality", "11", "-o", "x.ogg" }, "--quality" },
        { { "-o", "x.aiff" }, "x.aiff' from its name: name a .wav, .flac, .ogg, .opus, .mp3 file, or give --format" },
        { { "-o", "session" }, "session' from its name" },
        { { "--format", "aiff", "-o", "x.wav" }, "--format: 'aiff' is not accepted; expected wav, flac, ogg, opus, mp3" },
        { { "--format", "opus", "--rate", "22050", "-o", "x.wav" }, "--rate 22050: Opus takes" },
        { { "--picture", "x.jpg", "-o", "x.wav" }, "--picture" },
    };
    for (const auto& c : cases)
    {
        // A week of sound: had the render begun, it would not be over for hours.
        juce::StringArray args { "--minutes", "0", "--seconds", "604800" };
        for (auto* a : c.args)
            args.add (juce::String (a).startsWith ("x.") || juce::String (a) == "session" ? path (a) : juce::String (a));
        const auto made = render (args);
        EXPECT_EQ (made.exitCode, 2) << args.joinIntoString (" ");
        EXPECT_TRUE (made.output.contains (c.mentions)) << made.output;
        EXPECT_FALSE (made.output.contains ("rendered")) << made.output;
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << args.joinIntoString (" ");
    }
}

TEST_F (RenderTool, FormatOptionOverridesTheExtension)
{
    ASSERT_EQ (render ({ "--minutes", "0", "--seconds", "3", "--format", "flac", "-o", path ("session.audio") }).exitCode, 0);
    EXPECT_EQ (runProgram ({ "flac", "-s", "-t", path ("session.audio") }).exitCode, 0);
}

TEST_F (RenderTool, TheCommentMakesTheSameFileAgain)
{
    for (const char* name : { "a.flac", "a.mp3", "a.opus", "a.wav" })
    {
        SCOPED_TRACE (name);
        const auto made = render ({ "--sound", "1", "--minutes", "0", "--volume", "33.5", "--reverb", "10", "--delay",
                                    "0", "--stop-at", "5", "--rate", "24000", "--block", "300", "--channels", "1",
                                    "-o", path (name) });
        ASSERT_EQ (made.exitCode, 0) << made.output;
        const auto comment = tagsOf (file (name))["comment"];
        auto again = juce::StringArray::fromTokens (comment.fromFirstOccurrenceOf ("tessel-render ", false, false), " ", "");
        ASSERT_GT (again.size(), 10) << comment;
        const auto copy = juce::String ("b") + file (name).getFileExtension();
        again.addArray ({ "-o", path (copy) });
        ASSERT_EQ (render (again).exitCode, 0) << again.joinIntoString (" ");
        juce::MemoryBlock first, second;
        file (name).loadFileAsData (first);
        file (copy).loadFileAsData (second);
        EXPECT_TRUE (first == second) << comment;
    }
}

TEST_F (RenderTool, PictureIsDrawnWithoutADisplayWithTheImpactsWhereTheListSays)
{
    juce::StringArray command { "env", "-u", "DISPLAY", SEROVIN_RENDER_PATH, "--sound", "night-sky", "--minutes", "0",
                                "--seconds", "120", "--rate", "16000", "-o", path ("s.ogg"), "--impacts",
                                path ("s.csv"), "--picture", path ("s.png") };
    const auto made = runProgram (command);
    ASSERT_EQ (made.exitCode, 0) << made.output;
    const auto image = juce::ImageFileFormat::loadFrom (file ("s.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_GE (image.getWidth(), 1600);
    EXPECT_GE (image.getHeight(), 900);

    // The picture's geometry for the listed impacts over the same two minutes.
    RecordingRequest request;
    request.plan.minutes = 0;
    request.plan.seconds = 120.0;
    SessionAnalysis listed (16000.0, 2, 120.0, SessionPicture::plotWidth);
    juce::StringArray lines;
    lines.addLines (file ("s.csv").loadFileAsString());
    ASSERT_GT (lines.size(), 20);
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], ",", "");
        if (fields.size() == 4)
            listed.addImpact (fields[0].getLargeIntValue(), fields[2].getIntValue(), fields[3].getDoubleValue());
    }
    juce::AudioBuffer<float> silence (2, 16000);
    silence.clear();
    for (int s = 0; s < 120; ++s)
        listed.add (silence, 16000);
    listed.finish();
    const SessionPicture geometry (listed, request, RenderSummary());

    const auto& impacts = listed.impacts();
    for (size_t i : { (size_t) 0, impacts.size() / 4, impacts.size() / 2, impacts.size() - 1 })
    {
        const auto p = geometry.impactPoint (impacts[i].seconds, impacts[i].note);
        EXPECT_EQ (image.getPixelAt ((int) p.x, (int) p.y), SessionPicture::markColour)
            << "impact " << i << " at " << impacts[i].seconds << " s, note " << impacts[i].note;
    }

    // The loudness panel rises through the five-second fade-in.
    const int early = testing_support::rmsCurveY (image, geometry, 0.5);
    const int settled = testing_support::rmsCurveY (image, geometry, 8.0);
    ASSERT_GE (early, 0);
    ASSERT_GE (settled, 0);
    EXPECT_GT (early - settled, 20);
}

TEST_F (RenderTool, APictureThatCannotBeWrittenFailsBeforeRendering)
{
    const auto made = render ({ "--minutes", "0", "--seconds", "604800", "-o", path ("s.flac"), "--picture",
                                path ("missing/s.png") });
    EXPECT_EQ (made.exitCode, 1);
    EXPECT_TRUE (made.output.contains ("cannot write")) << made.output;
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}
