#include "platform/WindowMapWatch.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

// The watch on a display of its own (Debian's Xvfb, from scripts/install-deps.sh) with a plain
// X window that the test maps and unmaps as a window manager does when it minimises and
// restores one.
namespace
{
// An X server of the test's own, ended as a session ends it (SIGTERM), so that it removes its
// lock file /tmp/.X<n>-lock and its socket: SIGKILL leaves both behind for good.
class OwnServer
{
public:
    ~OwnServer() { stop(); }

    bool start (const std::string& display)
    {
        std::vector<std::string> words { "Xvfb", display, "-screen", "0", "640x480x24", "-nolisten", "tcp" };
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back (w.data());
        argv.push_back (nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init (&quiet);
        posix_spawn_file_actions_addopen (&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&quiet, 2, "/dev/null", O_WRONLY, 0);
        const bool started = posix_spawnp (&pid, "Xvfb", &quiet, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&quiet);
        if (! started)
            pid = -1;
        return started;
    }

    bool isRunning() { return pid > 0 && waitpid (pid, nullptr, WNOHANG) == 0; }

    void stop()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGTERM);
        for (int waited = 0; waited < 100; ++waited)
        {
            if (waitpid (pid, nullptr, WNOHANG) != 0)
            {
                pid = -1;
                return;
            }
            usleep (50000);
        }
        ::kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
};

class WindowMapWatchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::mt19937 random (std::random_device {}());
        for (int attempt = 0; attempt < 8 && display == nullptr; ++attempt)
        {
            number = 1100 + (int) (random() % 800);
            if (lockFile().exists())
                continue;
            name = ":" + std::to_string (number);
            if (! server.start (name))
                GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs it)";
            for (int wait = 0; wait < 100 && display == nullptr && server.isRunning(); ++wait)
            {
                juce::Thread::sleep (50);
                display = XOpenDisplay (name.c_str());
            }
            if (display == nullptr)
                server.stop();
        }
        ASSERT_NE (display, nullptr) << "no display of its own";
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 200, 100, 0, 0, 0);
        XSync (display, False);
    }

    void TearDown() override
    {
        if (display != nullptr)
            XCloseDisplay (display);
        server.stop();
        if (display != nullptr)
            EXPECT_FALSE (lockFile().exists()) << "the X server left " << lockFile().getFullPathName();
    }

    juce::File lockFile() const { return juce::File ("/tmp/.X" + juce::String (number) + "-lock"); }

    // Runs the message loop until the watch has been told `count` changes, or two seconds.
    void pumpUntil (size_t count)
    {
        // Xlib buffers requests, so this makes the server carry out the map or unmap before the
        // wait begins.
        XSync (display, False);
        for (int i = 0; i < 200 && changes.size() < count; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    OwnServer server;
    int number = 0;
    std::string name;
    Display* display = nullptr;
    Window window = 0;
    // Never cleared within a test, so pumpUntil takes the running total, not the number of new
    // changes.
    std::vector<bool> changes;
};
} // namespace

TEST_F (WindowMapWatchTest, FollowsTheWindowFromTheDisplaysNotices)
{
    WindowMapWatch watch ([this] (bool mapped) { changes.push_back (mapped); });
    ASSERT_TRUE (watch.watch (window, name));
    EXPECT_TRUE (watch.watching());
    EXPECT_FALSE (watch.isMapped()) << "created unmapped";

    XMapWindow (display, window);
    pumpUntil (1);
    EXPECT_TRUE (watch.isMapped()) << "mapped";

    XUnmapWindow (display, window);
    pumpUntil (2);
    EXPECT_FALSE (watch.isMapped()) << "minimised";

    XMapWindow (display, window);
    pumpUntil (3);
    EXPECT_TRUE (watch.isMapped()) << "restored";
    EXPECT_EQ (changes, (std::vector<bool> { true, false, true }));

    // Another window moving says nothing about this one.
    const Window other = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow (display, other);
    XUnmapWindow (display, other);
    // A fourth change must not come, so this waits the full two seconds to give a wrong one time
    // to arrive.
    pumpUntil (4);
    EXPECT_TRUE (watch.isMapped());
    EXPECT_EQ (changes.size(), 3u);
}

TEST_F (WindowMapWatchTest, StartsFromTheWindowsStateAndLetsGo)
{
    XMapWindow (display, window);
    XSync (display, False);

    WindowMapWatch watch ([this] (bool mapped) { changes.push_back (mapped); });
    // A window already mapped is reported at once as the first `true`; an unmapped one reports
    // nothing at the start.
    ASSERT_TRUE (watch.watch (window, name));
    EXPECT_TRUE (watch.isMapped()) << "already mapped when the watch began";

    // Window 0 ends the current watch and returns false.
    EXPECT_FALSE (watch.watch (0, name));
    EXPECT_FALSE (watch.watching());
    XUnmapWindow (display, window);
    pumpUntil (2);
    EXPECT_EQ (changes, (std::vector<bool> { true })) << "no notice of a window no longer watched";

    EXPECT_FALSE (WindowMapWatch ({}).watch (window, ":none")) << "a display that cannot be opened";
}
