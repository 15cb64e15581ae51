#include "desktop/InstanceChannel.h"
#include "support/GuiFixture.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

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

    // A socket file that nothing listens on any more, as a killed instance leaves it.
    static void leaveDeadSocket (const juce::File& path)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, path.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
        const int s = socket (AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ (bind (s, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
        ASSERT_EQ (listen (s, 1), 0);
        close (s);
        ASSERT_TRUE (path.exists());
    }

    juce::File folder { testing_support::uniqueTemporaryFolder ("serovin-instance") };
};

TEST_F (Channel, ALaterLaunchHandsItsArgumentsToTheFirst)
{
    std::vector<juce::StringArray> first, later;
    InstanceChannel running (folder, [&first] (const juce::StringArray& args) { first.push_back (args); });
    ASSERT_TRUE (running.claim ({}));
    EXPECT_EQ (modeOf (folder), 0700);

    // Arguments arrive as they were given: spaces, quotes, empty ones and other scripts.
    const std::vector<juce::StringArray> launches {
        { "--sound", "night-sky", "--start" },
        {},
        { "two words", "\"quoted\"", "", juce::String::fromUTF8 ("d\xc3\xa9j\xc3\xa0 vu"), "--stop" } };
    for (const auto& args : launches)
    {
        InstanceChannel next (folder, [&later] (const juce::StringArray& a) { later.push_back (a); });
        EXPECT_FALSE (next.claim (args));
    }

    ASSERT_TRUE (pumpUntil ([&] { return first.size() == launches.size(); }));
    EXPECT_EQ (first, launches);
    EXPECT_TRUE (later.empty());
}

TEST_F (Channel, TheNextLaunchAfterTheFirstQuitsRunsItself)
{
    juce::StringArray received;
    {
        InstanceChannel running (folder, [&received] (const juce::StringArray& args) { received.addArray (args); });
        ASSERT_TRUE (running.claim ({}));
    }
    InstanceChannel next (folder, [&received] (const juce::StringArray& args) { received.addArray (args); });
    EXPECT_TRUE (next.claim ({}));
}

TEST_F (Channel, WhatACrashedInstanceLeftDoesNotStandInTheWay)
{
    ASSERT_TRUE (folder.createDirectory());
    chmod (folder.getFullPathName().toRawUTF8(), 0755);
    leaveDeadSocket (folder.getChildFile ("instance"));
    ASSERT_TRUE (folder.getChildFile ("instance." + juce::String ((int) getpid())).replaceWithText ("left over"));
    ASSERT_TRUE (folder.getChildFile ("instance.lock").create());

    juce::StringArray received;
    InstanceChannel running (folder, [&received] (const juce::StringArray& args) { received.addArray (args); });
    ASSERT_TRUE (running.claim ({}));
    EXPECT_EQ (modeOf (folder), 0700) << "the folder is made private";

    InstanceChannel later (folder, {});
    EXPECT_FALSE (later.claim ({ "hello" }));
    ASSERT_TRUE (pumpUntil ([&] { return received.size() == 1; }));
    EXPECT_EQ (received[0], "hello");
}

TEST_F (Channel, ALaunchWhileTheInstanceQuitsWaitsAndThenRunsItself)
{
    juce::StringArray received;
    auto running = std::make_unique<InstanceChannel> (folder, [&received] (const juce::StringArray& args) { received.addArray (args); });
    ASSERT_TRUE (running->claim ({}));
    running->stopListening();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    std::thread quitting ([&running]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        running = nullptr;
    });
    InstanceChannel later (folder, {});
    const bool runsItself = later.claim ({ "--start" });
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
    quitting.join();

    EXPECT_TRUE (runsItself) << "the later launch gave up instead of taking over";
    EXPECT_GE (waited, 290.0);
    EXPECT_LT (waited, 1500.0) << "the launch did not notice the instance's end";
    pump (50);
    EXPECT_TRUE (received.isEmpty()) << "a quitting instance took a command line";

    InstanceChannel third (folder, {});
    EXPECT_FALSE (third.claim ({})) << "the launch that took over does not listen";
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

    // Too deep for a socket's path.
    const auto deep = folder.getChildFile (juce::String::repeatedString ("d", 100));
    ASSERT_TRUE (deep.createDirectory());
    setenv ("XDG_RUNTIME_DIR", deep.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (InstanceChannel::defaultFolder(), fallback);

    if (previous.isNotEmpty())
        setenv ("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1);
    else
        unsetenv ("XDG_RUNTIME_DIR");
}
} // namespace
