#include "app/InstanceChannel.h"
#include "support/GuiFixture.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Two channels on one folder behave as two launches: the lock is taken per open file, so
// both roles can play in one process.
class Channel : public testing_support::GuiFixture
{
protected:
    void TearDown() override { folder.deleteRecursively(); }

    static bool pumpUntil (const std::function<bool()>& done)
    {
        for (int i = 0; i < 200 && ! done(); ++i)
            pump (10);
        return done();
    }

    static int modeOf (const juce::File& f)
    {
        struct stat info {};
        return stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    }

    juce::File folder { testing_support::uniqueTemporaryFolder ("serovin-instance") };
};

TEST_F (Channel, ALaterLaunchHandsItsCommandLineToTheFirst)
{
    juce::StringArray first, later;
    InstanceChannel running (folder, [&first] (const juce::String& line) { first.add (line); });
    ASSERT_TRUE (running.claim ({}));
    EXPECT_EQ (modeOf (folder), 0700);

    {
        InstanceChannel second (folder, [&later] (const juce::String& line) { later.add (line); });
        EXPECT_FALSE (second.claim ("--again"));
    }
    {
        InstanceChannel third (folder, [&later] (const juce::String& line) { later.add (line); });
        EXPECT_FALSE (third.claim ({}));
    }

    ASSERT_TRUE (pumpUntil ([&] { return first.size() == 2; }));
    EXPECT_EQ (first, juce::StringArray ("--again", ""));
    EXPECT_TRUE (later.isEmpty());
}

TEST_F (Channel, TheNextLaunchAfterTheFirstQuitsRunsItself)
{
    juce::StringArray received;
    {
        InstanceChannel running (folder, [&received] (const juce::String& line) { received.add (line); });
        ASSERT_TRUE (running.claim ({}));
    }
    InstanceChannel next (folder, [&received] (const juce::String& line) { received.add (line); });
    EXPECT_TRUE (next.claim ({}));
}

TEST_F (Channel, PipesLeftByACrashedInstanceDoNotStandInTheWay)
{
    ASSERT_TRUE (folder.createDirectory());
    chmod (folder.getFullPathName().toRawUTF8(), 0755);
    ASSERT_EQ (mkfifo (folder.getChildFile ("instance_in").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (folder.getChildFile ("instance_out").replaceWithText ("left over"));
    ASSERT_TRUE (folder.getChildFile ("instance.lock").create());

    juce::StringArray received;
    InstanceChannel running (folder, [&received] (const juce::String& line) { received.add (line); });
    ASSERT_TRUE (running.claim ({}));
    EXPECT_EQ (modeOf (folder), 0700) << "the folder is made private";

    InstanceChannel later (folder, {});
    EXPECT_FALSE (later.claim ("hello"));
    ASSERT_TRUE (pumpUntil ([&] { return received.size() == 1; }));
    EXPECT_EQ (received[0], "hello");
}

TEST_F (Channel, AFolderThatCannotBeMadePrivateLeavesEveryLaunchRunning)
{
    // A plain file where the folder should be: nothing can be guarded there.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    InstanceChannel first (folder, {});
    InstanceChannel second (folder, {});
    EXPECT_TRUE (first.claim ({}));
    EXPECT_TRUE (second.claim ({}));
    folder.deleteFile();
}

TEST_F (Channel, AFolderOwnedBySomeoneElseIsNotUsed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder to another user";
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_EQ (chown (folder.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    chmod (folder.getFullPathName().toRawUTF8(), 0700);

    InstanceChannel first (folder, {});
    InstanceChannel second (folder, {});
    EXPECT_TRUE (first.claim ({}));
    EXPECT_TRUE (second.claim ({}));
    EXPECT_FALSE (folder.getChildFile ("instance.lock").exists());
}

TEST_F (Channel, DefaultFolderLiesInTheRuntimeFolderOrFallsBackToTheTemporaryFolder)
{
    const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    ASSERT_TRUE (folder.createDirectory());

    setenv ("XDG_RUNTIME_DIR", folder.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (InstanceChannel::defaultFolder(), folder.getChildFile ("tessel-serovin"));

    unsetenv ("XDG_RUNTIME_DIR");
    const auto fallback = InstanceChannel::defaultFolder();
    EXPECT_EQ (fallback.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
    EXPECT_EQ (fallback.getFileName(), "tessel-serovin-" + juce::String ((int) geteuid()));

    setenv ("XDG_RUNTIME_DIR", "relative/path", 1);
    EXPECT_EQ (InstanceChannel::defaultFolder(), fallback);

    if (previous.isNotEmpty())
        setenv ("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1);
    else
        unsetenv ("XDG_RUNTIME_DIR");
}
} // namespace
