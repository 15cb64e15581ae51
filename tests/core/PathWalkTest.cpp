#include "platform/posix/PathWalk.h"
#include "recording/PendingFile.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Another user: the owner of the links a test plants as somebody else. Only root can give a
// link away.
constexpr uid_t otherUser = 65534;

class Walk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (root.createDirectory());
        for (const char* name : { "home", "home/sub", "shared", "plain", "open" })
            ASSERT_TRUE (root.getChildFile (name).createDirectory());
        ASSERT_TRUE (root.getChildFile ("home/notes.txt").replaceWithText ("notes"));
        // A shared folder like /tmp: sticky, and everybody may write it.
        chmod (at ("shared").toRawUTF8(), 01777);
        // World-writable without the sticky bit: the rule does not apply.
        chmod (at ("open").toRawUTF8(), 0777);
    }

    void TearDown() override { root.deleteRecursively(); }

    juce::String at (const juce::String& relative) const { return root.getChildFile (relative).getFullPathName(); }

    // A link at `where` with this target, made by `owner` (root gives it away).
    void link (const juce::String& where, const juce::String& target, uid_t owner)
    {
        ASSERT_EQ (symlink (target.toRawUTF8(), at (where).toRawUTF8()), 0) << where;
        if (owner != geteuid())
            ASSERT_EQ (lchown (at (where).toRawUTF8(), owner, (gid_t) -1), 0) << where;
    }

    static bool sameFolder (int fd, const juce::String& path)
    {
        struct stat a {}, b {};
        return fstat (fd, &a) == 0 && stat (path.toRawUTF8(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    const juce::File root = testing_support::uniqueTemporaryFolder ("serovin-walk");
};

TEST_F (Walk, EveryLinkOnTheWayObeysTheSharedFolderRule)
{
    const bool canGiveLinksAway = geteuid() == 0;
    const uid_t me = geteuid();
    const uid_t other = canGiveLinksAway ? otherUser : me;

    link ("home/own.wav", at ("home/notes.txt"), me);
    link ("shared/mine.wav", "../home/notes.txt", me);
    link ("shared/planted.wav", at ("home/notes.txt"), other);
    // The chain of the attack: the user's own link into the shared folder, where another
    // user's link waits, pointing back at the user's notes.
    link ("shared/x.wav", at ("home/notes.txt"), other);
    link ("home/out.wav", at ("shared/x.wav"), me);
    link ("shared/planted-folder", at ("home"), other);
    link ("open/theirs.wav", at ("home/notes.txt"), other);
    link ("home/a", "b", me);
    link ("home/b", "a", me);
    link ("home/dangling.wav", "nothing-here.wav", me);
    link ("home/down", "sub", me);
    // A shared folder of the link's own owner: the owner may link there.
    ASSERT_TRUE (root.getChildFile ("theirs").createDirectory());
    chmod (at ("theirs").toRawUTF8(), 01777);
    if (canGiveLinksAway)
        ASSERT_EQ (chown (at ("theirs").toRawUTF8(), other, (gid_t) -1), 0);
    link ("theirs/own-folder.wav", at ("home/notes.txt"), other);

    struct Case
    {
        const char* what;
        juce::String path;
        bool needsAnotherUser;
        bool found;
        juce::String folder, name, refusal;
        bool throughLink = false;
    };
    const Case cases[] = {
        { "a plain file", at ("home/notes.txt"), false, true, at ("home"), "notes.txt", {} },
        { "a file not there yet", at ("home/new.wav"), false, true, at ("home"), "new.wav", {} },
        { "the user's own link", at ("home/own.wav"), false, true, at ("home"), "notes.txt", {}, true },
        { "the user's own link in a shared folder", at ("shared/mine.wav"), false, true, at ("home"), "notes.txt", {}, true },
        { "another user's link in a shared folder", at ("shared/planted.wav"), true, false, {}, {}, "shared/planted.wav' is a symbolic link that another user made in a shared folder" },
        { "the user's link to another user's link in a shared folder", at ("home/out.wav"), true, false, {}, {}, "shared/x.wav' is a symbolic link that another user made" },
        { "another user's link as a folder on the way", at ("shared/planted-folder/notes.txt"), true, false, {}, {}, "shared/planted-folder' is a symbolic link that another user made" },
        { "another user's link where the sticky bit is off", at ("open/theirs.wav"), true, true, at ("home"), "notes.txt", {}, true },
        { "a link by the shared folder's owner", at ("theirs/own-folder.wav"), true, true, at ("home"), "notes.txt", {}, true },
        { "a loop of links", at ("home/a"), false, false, {}, {}, "more than 40 symbolic links" },
        { "a dangling link", at ("home/dangling.wav"), false, true, at ("home"), "nothing-here.wav", {}, true },
        { ".. in the path", at ("home") + "/sub/../notes.txt", false, true, at ("home"), "notes.txt", {} },
        { ".. after a link to a folder goes to the folder's parent", at ("home") + "/down/../notes.txt", false, true, at ("home"), "notes.txt", {} },
        { "a relative path", root.getFileName() + "/home/notes.txt", false, true, at ("home"), "notes.txt", {} },
        { "a name ending in a slash", at ("home/sub") + "/", false, false, {}, {}, "it is a folder" },
        { "a file as a folder on the way", at ("home/notes.txt") + "/x", false, false, {}, {}, "notes.txt' is not a folder" },
        { "a missing folder on the way", at ("home/missing/x.wav"), false, false, {}, {}, "no such folder" },
    };

    const auto previous = juce::File::getCurrentWorkingDirectory();
    root.getParentDirectory().setAsCurrentWorkingDirectory();
    int run = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.needsAnotherUser && ! canGiveLinksAway)
            continue;
        ++run;
        const PathWalk walk (c.path.toStdString());
        ASSERT_EQ (walk.found(), c.found) << walk.refusal();
        if (c.found)
        {
            EXPECT_TRUE (sameFolder (walk.folder(), c.folder));
            EXPECT_EQ (walk.name(), c.name.toStdString());
            EXPECT_EQ (walk.reachedThroughLink(), c.throughLink);
            EXPECT_FALSE (walk.kernelLink());
        }
        else
            EXPECT_TRUE (walk.refusal().contains (c.refusal)) << walk.refusal();
    }
    previous.setAsCurrentWorkingDirectory();
    if (! canGiveLinksAway)
        std::printf ("not root: the links of another user are left out (%d of %d cases run)\n", run, (int) std::size (cases));
}

// The attack of the chain above, on the file that a render writes: refused, and the notes kept.
TEST_F (Walk, ARenderThroughAnotherUsersLinkIsRefusedAndTheFileKept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another user";
    link ("shared/x.wav", at ("home/notes.txt"), otherUser);
    link ("home/out.wav", at ("shared/x.wav"), geteuid());

    const juce::File target (at ("home/out.wav"));
    const auto said = PendingFile::check (target);
    EXPECT_TRUE (said.contains ("cannot write '" + target.getFullPathName() + "'")) << said;
    EXPECT_TRUE (said.contains ("x.wav' is a symbolic link that another user made in a shared folder")) << said;

    PendingFile file (target);
    EXPECT_FALSE (file.isOpen());
    EXPECT_EQ (file.getError(), said);
    EXPECT_EQ (root.getChildFile ("home/notes.txt").loadFileAsString(), "notes");
    for (const char* folder : { "home", "shared" })
        for (const auto& entry : juce::RangedDirectoryIterator (root.getChildFile (folder), false, "*", juce::File::findFilesAndDirectories))
            EXPECT_FALSE (entry.getFile().getFileName().contains (".part-")) << "a part-file was made: " << entry.getFile().getFullPathName();
}

// Standard output through /proc's links, which name a pipe rather than a path.
TEST_F (Walk, StandardOutputAsAPipeIsFollowedByTheKernel)
{
    int ends[2];
    ASSERT_EQ (pipe (ends), 0);
    const auto path = "/proc/self/fd/" + std::to_string (ends[1]);
    const PathWalk walk (path);
    ASSERT_TRUE (walk.found()) << walk.refusal();
    EXPECT_TRUE (walk.kernelLink());
    EXPECT_EQ (PendingFile::check (juce::File (path)), "");
    {
        const juce::File stdoutLike { juce::String (path) };
        PendingFile out (stdoutLike);
        ASSERT_TRUE (out.isOpen()) << out.getError();
        EXPECT_TRUE (out.inPlace());
        EXPECT_TRUE (out.write ("hi", 2));
        EXPECT_TRUE (out.finish()) << out.getError();
    }
    char got[3] {};
    EXPECT_EQ (read (ends[0], got, 2), 2);
    EXPECT_STREQ (got, "hi");
    close (ends[0]);
    close (ends[1]);
}
} // namespace
