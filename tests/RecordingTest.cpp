#include "app/RecordingSaver.h"
#include "recording/SessionRecorder.h"

#include "support/RecordingFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
struct FormatCase
{
    const char* format;
    int bits;
    int rate;
    double quality;
    const char* fault; // empty: the format holds these settings
};

TEST (RecordingFormat, SaysWhichSettingsEachFormatCannotHold)
{
    const FormatCase cases[] = {
        { "wav", 0, 48000, -1.0, "" },
        { "wav", 16, 8000, -1.0, "" },
        { "wav", 32, 384000, -1.0, "" },
        { "wav", 0, 48000, 5.0, "--quality" },
        { "flac", 16, 44100, -1.0, "" },
        { "flac", 24, 96000, -1.0, "" },
        { "flac", 32, 48000, -1.0, "--bits 32: FLAC holds 24 or 16 bits" },
        { "flac", 0, 48000, 3.0, "--quality" },
        { "ogg", 0, 8000, 0.0, "" },
        { "ogg", 0, 192000, 10.0, "" },
        { "ogg", 0, 384000, -1.0, "--rate 384000: Ogg Vorbis takes 8000 to 192000 Hz" },
        { "ogg", 16, 48000, -1.0, "--bits 16: Ogg Vorbis is lossy" },
        { "opus", 0, 48000, -1.0, "" },
        { "opus", 0, 12000, -1.0, "" },
        { "opus", 0, 44100, -1.0, "--rate 44100: Opus takes 8000, 12000, 16000, 24000, 48000 Hz" },
        { "mp3", 0, 44100, 2.0, "" },
        { "mp3", 0, 11025, -1.0, "" },
        { "mp3", 0, 96000, -1.0, "--rate 96000: MP3 takes" },
        { "mp3", 24, 48000, -1.0, "--bits 24: MP3 is lossy" },
    };
    for (const auto& c : cases)
    {
        const auto* format = RecordingFormat::named (c.format);
        ASSERT_NE (format, nullptr) << c.format;
        const auto fault = format->check (c.bits, c.rate, c.quality);
        SCOPED_TRACE (juce::String (c.format) + " bits " + juce::String (c.bits) + " rate " + juce::String (c.rate));
        if (*c.fault == '\0')
        {
            EXPECT_TRUE (fault.isEmpty()) << fault;
            EXPECT_NE (format->sndfileFormat (c.bits), 0);
        }
        else
            EXPECT_TRUE (fault.startsWith (c.fault)) << fault;
    }
}

TEST (RecordingFormat, FollowsTheFileNameExtension)
{
    // Lookups by name and by file hand out the same object, so comparing pointers is enough.
    EXPECT_EQ (RecordingFormat::forFile ("session.flac"), RecordingFormat::named ("flac"));
    EXPECT_EQ (RecordingFormat::forFile ("Loud.MP3"), RecordingFormat::named ("mp3"));
    EXPECT_EQ (RecordingFormat::forFile ("a.b.opus"), RecordingFormat::named ("opus"));
    EXPECT_EQ (RecordingFormat::forFile ("x.ogg"), RecordingFormat::named ("ogg"));
    EXPECT_EQ (RecordingFormat::forFile ("x.wav"), RecordingFormat::named ("wav"));
    EXPECT_EQ (RecordingFormat::forFile ("x.aiff"), nullptr);
    EXPECT_EQ (RecordingFormat::forFile ("noextension"), nullptr);
    // The last part of the path has no extension; the one on the folder must not count.
    EXPECT_EQ (RecordingFormat::forFile ("folder.flac/file"), nullptr);
    EXPECT_EQ (RecordingFormat::names ("."), ".wav, .flac, .ogg, .opus, .mp3");
}

struct TitleCase
{
    int sound, minutes;
    double seconds, stopAt;
    const char* title;
};

TEST (RecordingRequest, TitleNamesTheSoundAndHowLongTheRecordingLasts)
{
    // The shorter of the limits decides. A stop at 60 seconds adds the three-second fade, so the
    // title says 1 minute 3 seconds; a stop at 700 seconds lies beyond the 600 of a 10-minute
    // session and changes nothing. Without a time limit the title says so and adds the length,
    // with 45.2 seconds shown as 45.
    const TitleCase cases[] = {
        { 1, 10, -1.0, -1.0, "Warm light, 10 minutes" },
        { 0, 30, -1.0, -1.0, "Still water, 30 minutes" },
        { 0, 0, 3600.0, -1.0, "Still water, no time limit, 60 minutes" },
        { 2, 0, 90.0, -1.0, "Night sky, no time limit, 1 minute 30 seconds" },
        { 2, 20, -1.0, 60.0, "Night sky, 1 minute 3 seconds" },
        { 1, 10, -1.0, 700.0, "Warm light, 10 minutes" },
        { 1, 10, 1.0, -1.0, "Warm light, 1 second" },
        { 0, 0, 45.2, -1.0, "Still water, no time limit, 45 seconds" },
    };
    for (const auto& c : cases)
    {
        RecordingRequest r;
        r.plan.sound = c.sound;
        r.plan.minutes = c.minutes;
        r.plan.seconds = c.seconds;
        r.plan.stopAt = c.stopAt;
        EXPECT_EQ (r.title(), juce::String (c.title));
    }
}

TEST (RecordingRequest, CommandLineNamesEveryChoiceAndTheFormat)
{
    RecordingRequest r;
    r.plan.sound = 2;
    r.plan.minutes = 0;
    r.plan.volume = 55.5;
    r.plan.reverb = 0.0;
    r.plan.delay = 100.0;
    r.plan.seconds = 90.0;
    r.plan.stopAt = 60.25;
    r.plan.rate = 44100;
    r.plan.block = 300;
    r.plan.channels = 1;
    r.format = RecordingFormat::named ("flac");
    // Nothing set the bits, so the 24 is filled in for FLAC: the line spells out what will be
    // used, not just what was asked. Whole amounts lose their decimals while 55.5 and 60.25 keep
    // theirs.
    EXPECT_EQ (r.commandLine(), "tessel-render --sound night-sky --minutes 0 --volume 55.5 --reverb 0 --delay 100 "
                                "--seconds 90 --stop-at 60.25 --rate 44100 --block 300 --channels 1 --format flac --bits 24");
    // For MP3, --quality takes the place of --bits, and a negative quality is written as the
    // default.
    r.format = RecordingFormat::named ("mp3");
    r.quality = 3.0;
    EXPECT_TRUE (r.commandLine().endsWith ("--format mp3 --quality 3"));
    r.quality = -1.0;
    EXPECT_TRUE (r.commandLine().endsWith ("--format mp3 --quality " + juce::String (RecordingFormat::defaultQuality, 0)));
}

class Recorder : public testing_support::RecordingFolderTest
{
protected:
    Recorder() : RecordingFolderTest ("recorder") {}

    // A low rate keeps the renders short.
    RecordingRequest request (const char* name) const
    {
        auto r = RecordingFolderTest::request (name);
        r.plan.rate = 8000;
        return r;
    }
};

TEST_F (Recorder, CancelLeavesNoFileAndReportsProgressOnTheWay)
{
    auto r = request ("cancelled.flac");
    r.impacts = folder.getChildFile ("cancelled.csv");
    // -1 lets a first report of 0 seconds pass the strict comparison below.
    double last = -1.0, expected = 0.0;
    RenderSummary summary;
    juce::String error;
    const auto outcome = SessionRecorder::record (
        r,
        [&] (double done, double total) {
            EXPECT_GT (done, last);
            last = done;
            expected = total;
            // Returning false asks the recorder to stop. With the last report expected within 0.1
            // of 5.0, progress has to arrive in steps of about a tenth of a second or less around
            // that point.
            return done < 5.0;
        },
        summary, error);
    EXPECT_EQ (outcome, SessionRecorder::Outcome::cancelled);
    EXPECT_NEAR (last, 5.0, 0.1);
    EXPECT_EQ (expected, 20.0);
    // The impact list was asked for as well, so neither it nor the recording may be left.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 0);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "no hidden part-file either";
}

TEST_F (Recorder, SameRequestGivesByteIdenticalFilesInEveryFormat)
{
    for (const auto& format : RecordingFormat::all())
    {
        juce::MemoryBlock bytes[2];
        for (int run = 0; run < 2; ++run)
        {
            // The bare name gives no format, so the loop sets it. The output is named per run, so
            // equal bytes also show that the file name does not get into the file.
            auto r = request ("x");
            r.plan.seconds = 4.0;
            r.plan.rate = 48000;
            r.format = &format;
            r.output = folder.getChildFile ("run" + juce::String (run) + "." + format.name);
            RenderSummary summary;
            juce::String error;
            ASSERT_EQ (SessionRecorder::record (r, nullptr, summary, error), SessionRecorder::Outcome::written) << error;
            ASSERT_TRUE (r.output.loadFileAsData (bytes[run]));
            // Ogg streams are numbered from the clock unless the writer numbers them.
            juce::Thread::sleep (format.container == RecordingFormat::named ("ogg")->container ? 20 : 0);
        }
        // Two empty files would compare equal too, hence the lower bound on size.
        EXPECT_GT (bytes[0].getSize(), 1000u) << format.name;
        EXPECT_TRUE (bytes[0] == bytes[1]) << format.name;
    }
}

TEST_F (Recorder, AFolderThatIsNotThereFailsWithoutWriting)
{
    auto r = request ("x.wav");
    r.output = folder.getChildFile ("missing/x.wav");
    RenderSummary summary;
    juce::String error;
    EXPECT_EQ (SessionRecorder::record (r, nullptr, summary, error), SessionRecorder::Outcome::failed);
    EXPECT_TRUE (error.contains ("cannot write")) << error;
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (RecordingSaver, RecordsTheScreensChoices)
{
    SerovinEngine engine;
    engine.sound = 1;
    engine.minutes = 20;
    engine.volume = (float) (42 / 100.0);
    engine.reverb = 0.555f; // a stored value between the slider's steps
    engine.delay = 0.0f;
    const auto target = juce::File ("/tmp/x/warm.ogg");
    const auto r = RecordingSaver::requestFor (engine, target);
    EXPECT_EQ (r.plan.sound, 1);
    EXPECT_EQ (r.plan.minutes, 20);
    EXPECT_EQ (r.plan.volume, 42.0);
    EXPECT_EQ ((float) (r.plan.reverb / 100.0), 0.555f);
    EXPECT_EQ (r.plan.delay, 0.0);
    EXPECT_LT (r.plan.seconds, 0.0);
    EXPECT_EQ (r.output, target);
    EXPECT_EQ (r.format, RecordingFormat::named ("ogg"));
    EXPECT_EQ (r.title(), "Warm light, 20 minutes");

    engine.minutes = 0;
    const auto endless = RecordingSaver::requestFor (engine, juce::File ("/tmp/x/endless.flac"));
    EXPECT_EQ (endless.plan.seconds, 3600.0);
    EXPECT_EQ (endless.title(), "Warm light, no time limit, 60 minutes");
    EXPECT_TRUE (endless.commandLine().contains ("--minutes 0 --volume 42 --reverb 55.5 --delay 0 --seconds 3600 "))
        << endless.commandLine();
}
// A screen reader hears how each save ended, in words that tell a written file from one
// that is not there.
TEST (RecordingSaver, AnnouncesHowTheSaveEnded)
{
    const struct
    {
        SessionRecorder::Outcome outcome;
        const char* said;
    } cases[] = {
        { SessionRecorder::Outcome::written, "Recording saved" },
        { SessionRecorder::Outcome::cancelled, "Recording cancelled" },
        { SessionRecorder::Outcome::failed, "Recording not saved" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (sessionMessageText (RecordingSaver::announcementFor (c.outcome)), juce::String (c.said)) << c.said;
}

// What the window's save refuses before it starts a render: a folder, a socket, and the path
// through another user's link in a shared folder.
TEST (RecordingSaver, RefusesWhatCannotBeWrittenBeforeAnyWork)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("serovin-saver-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.getChildFile ("album.flac").createDirectory());
    const auto socketPath = folder.getChildFile ("socket.flac").getFullPathName();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, socketPath.toRawUTF8(), sizeof (address.sun_path) - 1);
    const int s = socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ (bind (s, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
    close (s);
    const auto shared = folder.getChildFile ("shared");
    ASSERT_TRUE (shared.createDirectory());
    chmod (shared.getFullPathName().toRawUTF8(), 01777);
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("notes"));
    const bool root = geteuid() == 0;
    if (root)
    {
        const auto planted = shared.getChildFile ("x.flac").getFullPathName();
        ASSERT_EQ (symlink (folder.getChildFile ("notes.txt").getFullPathName().toRawUTF8(), planted.toRawUTF8()), 0);
        ASSERT_EQ (lchown (planted.toRawUTF8(), 65534, (gid_t) -1), 0);
        ASSERT_EQ (symlink (planted.toRawUTF8(), folder.getChildFile ("chain.flac").getFullPathName().toRawUTF8()), 0);
    }

    SerovinEngine engine;
    const std::pair<const char*, const char*> cases[] = {
        { "album.flac", "is a folder" },
        { "socket.flac", "it is a socket" },
        { "chain.flac", "x.flac' is a symbolic link that another user made in a shared folder" },
        { "new.flac", "" },
    };
    for (const auto& [name, refusal] : cases)
    {
        SCOPED_TRACE (name);
        if (juce::String (name) == "chain.flac" && ! root)
            continue;
        const auto said = RecordingSaver::refusalFor (RecordingSaver::requestFor (engine, folder.getChildFile (name)));
        if (*refusal == 0)
            EXPECT_EQ (said, "");
        else
            EXPECT_TRUE (said.contains (refusal)) << said;
    }
    EXPECT_EQ (folder.getChildFile ("notes.txt").loadFileAsString(), "notes");
    EXPECT_FALSE (folder.getChildFile ("new.flac").exists()) << "a check made the file";
    folder.deleteRecursively();
}
} // namespace
