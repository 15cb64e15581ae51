#include "platform/InstanceChannel.h"
#include "support/GuiFixture.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

namespace
{
using Claim = InstanceChannel::Claim;

// start must come from the same high resolution counter, since only the difference of two readings
// means anything.
double millisecondsSince (double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}

// Two channels on one folder behave as two launches: the lock is taken per open file, so
// both roles can play in one process. The running instance carries arguments out on the
// message thread, so a later launch claims from a thread of its own while the test's message
// thread runs.
class Channel : public testing_support::GuiFixture
{
protected:
    void TearDown() override
    {
        // A test may leave the folder without write permission (mode 0500 in the read-only test),
        // and entries cannot be removed from such a folder by an ordinary user.
        chmod (folder.getFullPathName().toRawUTF8(), 0700);
        folder.deleteRecursively();
    }

    // Asks done before each of at most 200 rounds and once more at the end, so a condition met in
    // the last round still counts. done must therefore bear being called repeatedly.
    static bool pumpUntil (const std::function<bool()>& done)
    {
        for (int i = 0; i < 200 && ! done(); ++i)
            pump (10);
        return done();
    }

    // Keeps the permission bits alone: a directory's 040700 becomes 0700. A failed stat gives -1,
    // which equals no mode a test expects.
    static int modeOf (const juce::File& f)
    {
        struct stat info {};
        return stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    }

    // A socket file that nothing listens on any more, as a killed instance leaves it.
    static void leaveDeadSocket (const juce::File& path)
    {
        // The address starts zeroed and at most size - 1 bytes are copied, so the path stays
        // terminated. A longer path would be cut short and name another file.
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, path.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
        const int s = socket (AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ (bind (s, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
        ASSERT_EQ (listen (s, 1), 0);
        // Closing a listening socket does not remove the file that bind made, so the path stays
        // while a connect to it is refused.
        close (s);
        ASSERT_TRUE (path.exists());
    }

    // A connection to the running instance's socket, as any program of the user could make it.
    int connectToInstance() const
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, folder.getChildFile ("instance").getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
        const int s = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function returning int. The caller owns the descriptor and closes it.
        EXPECT_EQ (connect (s, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0) << std::strerror (errno);
        return s;
    }

    // What launch() reports back from its thread. The time counts from before the thread starts,
    // so it includes starting it.
    struct Launch
    {
        Claim claim;
        juce::StringArray messages;
        double milliseconds;
    };

    // A later launch, claiming on a thread of its own while this thread's messages run.
    Launch launch (const juce::StringArray& arguments, juce::Array<juce::File> folders = {})
    {
        // An empty list stands for the fixture's own folder; a default argument cannot name a
        // non-static member.
        if (folders.isEmpty())
            folders.add (folder);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // The lambda refers to the parameters and locals of this call, which is sound because
        // launch() does not return before get() has the result.
        auto claiming = std::async (std::launch::async, [&] {
            Launch result {};
            // This channel is destroyed before the future becomes ready, so a launch that wins the
            // instance role gives it up again by the time launch() returns.
            InstanceChannel next (folders, [] (const juce::StringArray&) { return true; });
            result.claim = next.claim (arguments, result.messages);
            result.milliseconds = millisecondsSince (start);
            return result;
        });
        // The zero wait only polls, leaving the thread free to run the handler. Should the rounds
        // run out first, get() blocks with no messages running, and the claim has to end by
        // itself.
        pumpUntil ([&] { return claiming.wait_for (std::chrono::seconds (0)) == std::future_status::ready; });
        return claiming.get();
    }

    juce::File folder { testing_support::uniqueTemporaryFolder ("serovin-instance") };
    // Filled by the handler on the message thread, which is the thread that reads it in the tests,
    // so it needs no lock.
    std::vector<juce::StringArray> received;
    // The returned true tells the channel that the arguments were carried out; a false makes the
    // launch fail, as the table of failing launches shows.
    InstanceChannel::Handler takeAll = [this] (const juce::StringArray& args) { received.push_back (args); return true; };
};

// The count is checked after every launch, not just at the end: the first must leave one list in
// received, and the second, though it has no arguments, must still add a list and make it two.
TEST_F (Channel, ALaterLaunchHandsItsArgumentsToTheFirstWhichCarriesThemOutBeforeItLeaves)
{
    InstanceChannel running ({ folder }, takeAll);
    juce::StringArray messages;
    ASSERT_EQ (running.claim ({}, messages), Claim::instance);
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
    EXPECT_EQ (modeOf (folder), 0700);

    // Arguments arrive as they were given: spaces, quotes, empty ones and other scripts.
    const std::vector<juce::StringArray> launches {
        { "--sound", "night-sky", "--start" },
        {},
        { "two words", "\"quoted\"", "", juce::String::fromUTF8 ("d\xc3\xa9j\xc3\xa0 vu"), "--stop" } };
    for (size_t i = 0; i < launches.size(); ++i)
    {
        const auto later = launch (launches[i]);
        EXPECT_EQ (later.claim, Claim::handedOver) << later.messages.joinIntoString ("\n");
        EXPECT_EQ (received.size(), i + 1) << "the launch left before its arguments were carried out";
    }
    // Whole lists are compared, so the empty string in the third launch must arrive as an element:
    // five arguments, where dropping it would give four.
    EXPECT_EQ (received, launches);
}

TEST_F (Channel, TheNextLaunchAfterTheFirstQuitsRunsItself)
{
    juce::StringArray messages;
    {
        // The block ends this channel's life, and its destructor has to release the lock before
        // the next channel claims. Both claims write to the same messages, so the last check
        // covers both.
        InstanceChannel running ({ folder }, takeAll);
        ASSERT_EQ (running.claim ({}, messages), Claim::instance);
    }
    InstanceChannel next ({ folder }, takeAll);
    EXPECT_EQ (next.claim ({}, messages), Claim::instance);
    EXPECT_TRUE (messages.isEmpty());
}

TEST_F (Channel, WhatACrashedInstanceLeftDoesNotStandInTheWay)
{
    ASSERT_TRUE (folder.createDirectory());
    // Starts from a mode other than the 0700 expected below, so the claim has to change it.
    chmod (folder.getFullPathName().toRawUTF8(), 0755);
    leaveDeadSocket (folder.getChildFile ("instance"));
    // The name carries this process's own id, so a channel that builds a file name from its id
    // finds that name taken.
    ASSERT_TRUE (folder.getChildFile ("instance." + juce::String ((int) getpid())).replaceWithText ("left over"));
    // A lock file that no process has open holds no lock. The claim must go by the lock, not by
    // whether the file exists.
    ASSERT_TRUE (folder.getChildFile ("instance.lock").create());

    InstanceChannel running ({ folder }, takeAll);
    juce::StringArray messages;
    ASSERT_EQ (running.claim ({}, messages), Claim::instance);
    EXPECT_EQ (modeOf (folder), 0700) << "the folder is made private";

    EXPECT_EQ (launch ({ "hello" }).claim, Claim::handedOver);
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0], juce::StringArray ({ "hello" }));
}

TEST_F (Channel, ALaunchWhileTheInstanceQuitsWaitsAndThenRunsItself)
{
    auto running = std::make_unique<InstanceChannel> (juce::Array<juce::File> { folder }, takeAll);
    juce::StringArray messages;
    ASSERT_EQ (running->claim ({}, messages), Claim::instance);
    // From here the first channel still holds the lock but takes no launches, the state of an
    // instance on its way out.
    running->stopListening();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // This thread alone touches running until the join, so the pointer needs no guard while the
    // test thread is inside claim().
    std::thread quitting ([&running]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        running = nullptr;
    });
    InstanceChannel later ({ folder }, takeAll);
    const auto claim = later.claim ({ "--start" }, messages);
    const auto waited = millisecondsSince (start);
    quitting.join();

    EXPECT_EQ (claim, Claim::instance) << "the later launch gave up instead of taking over";
    // The lock is freed no sooner than 300 ms after start, so a clearly shorter wait would mean
    // two instances at once. The bound leaves 10 ms of slack.
    EXPECT_GE (waited, 290.0);
    EXPECT_LT (waited, 1500.0) << "the launch did not notice the instance's end";
    // Lets a command line that was queued for the handler come through before received is checked
    // for being empty.
    pump (50);
    EXPECT_TRUE (received.empty()) << "a quitting instance took a command line";

    EXPECT_EQ (launch ({}).claim, Claim::handedOver) << "the launch that took over does not listen";
}

// A launch whose arguments the running instance did not carry out has failed, and says why.
TEST_F (Channel, ALaunchThatIsNotCarriedOutFailsWithAMessage)
{
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        bool listening;     // the instance takes launches (not starting or quitting)
        bool carriesOut;    // its message thread carries the arguments out
        const char* message;
        // Upper bound on the launch's own time. A launch that can be refused before any exchange
        // gets a small one, a launch that must wait for the instance a larger one.
        double atMostMs;
    };
    // The first case sends 70 * 1024 = 71680 characters, above the limit of 65536 bytes, and must
    // fail before the handler sees anything.
    const Case cases[] = {
        { "over 64 KiB of options", { "--sound", juce::String::repeatedString ("x", 70 * 1024) }, true, true, "too long", 100.0 },
        { "options the window cannot carry out", { "--bad" }, true, false, "could not carry these options out", 1000.0 },
        { "an instance that takes no launches", { "--start" }, false, true, "takes no launches", 4000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        received.clear();
        // The handler reads c and received by reference, and the channel dies at the end of each
        // round, which frees the folder for the next case.
        InstanceChannel running ({ folder }, [&] (const juce::StringArray& args) { received.push_back (args); return c.carriesOut; });
        juce::StringArray messages;
        ASSERT_EQ (running.claim ({}, messages), Claim::instance);
        if (! c.listening)
            running.stopListening();

        const auto later = launch (c.arguments);
        EXPECT_EQ (later.claim, Claim::notHandedOver);
        ASSERT_EQ (later.messages.size(), 1) << later.messages.joinIntoString ("\n");
        EXPECT_TRUE (later.messages[0].startsWith ("Tessel Serovin: ")) << later.messages[0];
        EXPECT_TRUE (later.messages[0].contains (c.message)) << later.messages[0];
        EXPECT_TRUE (later.messages[0].endsWith ("nothing was changed")) << later.messages[0];
        EXPECT_LT (later.milliseconds, c.atMostMs);
        // The handler is expected to run only where the instance listens and refuses: for "--bad"
        // it is called once and returns false. The overlong launch and the one to an instance that
        // does not listen leave received empty.
        EXPECT_EQ (received.size(), c.carriesOut || ! c.listening ? 0u : 1u);
    }
}

// An instance whose message thread is held up does not answer: the launch fails, and what it
// sent is not carried out when the instance gets to it, nor sent again.
TEST_F (Channel, ALaunchThatGetsNoAnswerFailsAndIsNeverCarriedOut)
{
    InstanceChannel running ({ folder }, takeAll);
    juce::StringArray messages;
    ASSERT_EQ (running.claim ({}, messages), Claim::instance);

    // Claimed on this thread, whose messages do not run meanwhile.
    InstanceChannel later ({ folder }, takeAll);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::StringArray said;
    // claim() blocks the very thread that would run the handler, so no answer can come and the
    // launch has to end by its own time limit.
    EXPECT_EQ (later.claim ({ "--start" }, said), Claim::notHandedOver);
    EXPECT_LT (millisecondsSince (start), 2900.0);
    ASSERT_EQ (said.size(), 1);
    EXPECT_TRUE (said[0].contains ("did not answer in time")) << said[0];

    // Now the messages held back are delivered. The request among them belongs to a launch that
    // already reported failure, so the handler must not see it.
    pump (100);
    EXPECT_TRUE (received.empty()) << "a launch that failed was carried out later";
    EXPECT_EQ (launch ({ "--stop" }).claim, Claim::handedOver) << "the instance takes launches again";
    EXPECT_EQ (received, std::vector<juce::StringArray> { { "--stop" } });
}

// A program of the user's that connects and sends a byte now and then holds up nothing: other
// launches are served meanwhile, it is dropped once its second is up, and the instance quits
// at once.
TEST_F (Channel, ATricklingClientHoldsUpNeitherOtherLaunchesNorTheQuit)
{
    // Held by pointer so that the quit can be timed on its own at the end of the test.
    auto running = std::make_unique<InstanceChannel> (juce::Array<juce::File> { folder }, takeAll);
    juce::StringArray messages;
    ASSERT_EQ (running->claim ({}, messages), Claim::instance);

    const int trickler = connectToInstance();
    const auto connected = juce::Time::getMillisecondCounterHiRes();
    // Written by the trickling thread when its loop ends; -1 means it has not ended, and fails the
    // lower bound below.
    std::atomic<double> droppedAfter { -1.0 };
    std::thread trickle ([&] {
        // The text has 18 bytes, so sending all of it takes about 5.4 s. A connection that is
        // never dropped thus overshoots the 1800 ms bound clearly.
        for (const char byte : juce::String ("another instance:1").toStdString())
        {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
            // SIGPIPE would end the whole test process. That error is how the drop is noticed.
            if (send (trickler, &byte, 1, MSG_NOSIGNAL) != 1)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
        }
        droppedAfter = millisecondsSince (connected);
    });

    const auto other = launch ({ "--stop" });
    EXPECT_EQ (other.claim, Claim::handedOver);
    EXPECT_LT (other.milliseconds, 500.0) << "a launch waited for the trickling one";

    // Joined before the descriptor is closed, because the thread still sends on it. The drop shows
    // only at the next send: bytes go out at about 0, 300, 600, 900 and 1200 ms, so a drop after
    // one second is seen near 1200.
    trickle.join();
    EXPECT_GE (droppedAfter.load(), 900.0);
    EXPECT_LT (droppedAfter.load(), 1800.0) << "the trickling connection was not dropped after its second";
    close (trickler);
    EXPECT_EQ (received, std::vector<juce::StringArray> { { "--stop" } });

    // Another one, connected as the instance quits.
    const int second = connectToInstance();
    const char byte = 'a';
    send (second, &byte, 1, MSG_NOSIGNAL);
    // Gives the instance time to accept the connection, so the quit meets a client whose message
    // has begun but is not complete.
    pump (50);
    const auto quitting = juce::Time::getMillisecondCounterHiRes();
    running = nullptr;
    EXPECT_LT (millisecondsSince (quitting), 200.0) << "the quit waited for a connection";
    close (second);
}

TEST_F (Channel, ASocketPathTooLongIsSaidOnBothSides)
{
    // A socket address on Linux holds 108 bytes with the terminator, so a folder name of 110
    // characters is too long whatever comes before it, while still being a valid file name.
    const auto deep = folder.getChildFile (juce::String::repeatedString ("d", 110));
    ASSERT_TRUE (folder.createDirectory());
    InstanceChannel running ({ deep }, takeAll);
    juce::StringArray messages;
    // The lock needs no socket, so the claim succeeds and the unreachable socket is only reported.
    ASSERT_EQ (running.claim ({}, messages), Claim::instance);
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].contains ("later launches cannot reach this window")) << messages[0];

    const auto later = launch ({ "--start" }, { deep });
    EXPECT_EQ (later.claim, Claim::notHandedOver);
    ASSERT_EQ (later.messages.size(), 1);
    EXPECT_TRUE (later.messages[0].contains ("too long for a socket")) << later.messages[0];
    EXPECT_LT (later.milliseconds, 100.0);
}

// A folder that is not private to the user is refused with a message, and the next folder
// keeps the lock; with none left the program says it cannot keep to one window.
TEST_F (Channel, AFolderThatIsNotPrivateIsRefusedAndTheNextOneKeepsTheLock)
{
    const auto fallback = testing_support::uniqueTemporaryFolder ("serovin-fallback");
    struct Case
    {
        const char* name;
        // Puts the folder into the state to be refused and returns whether that worked, so a
        // failed setup is not mistaken for a refusal.
        std::function<bool()> make;
        bool needsRoot;
        const char* message;
    };
    const auto openParent = folder.getChildFile ("open");
    const Case cases[] = {
        { "a file in the folder's place", [&] { return folder.replaceWithText ("not a folder"); }, false, "not a folder" },
        { "a folder of another user", [&] {
              // Giving a folder away takes root, hence needsRoot for this case.
              return folder.createDirectory() && chown (folder.getFullPathName().toRawUTF8(), 65534, 65534) == 0;
          }, true, "belongs to user 65534" },
        { "a folder in a parent that anyone may write", [&] {
              // Write permission for all without the sticky bit lets any user rename or delete
              // what lies inside, including a private subfolder.
              return folder.createDirectory() && chmod (folder.getFullPathName().toRawUTF8(), 0777) == 0;
          }, false, "lets others replace it" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.needsRoot && geteuid() != 0)
        {
            std::printf ("not root: the case of %s is left out\n", c.name);
            continue;
        }
        // The case before may have left a file or a folder at this path; either would get in the
        // way of the next make().
        folder.deleteRecursively();
        folder.deleteFile();
        ASSERT_TRUE (c.make());
        // The case's name picks the folder: only the third contains "parent" and claims the
        // subfolder "open", the others claim the folder itself. Rewording a name can change what
        // is tested.
        const auto place = juce::String (c.name).contains ("parent") ? openParent : folder;

        InstanceChannel alone ({ place }, takeAll);
        juce::StringArray messages;
        EXPECT_EQ (alone.claim ({}, messages), Claim::instance);
        // One message for the refused folder and one for having no lock at all. With the fallback
        // in the list, further down, only the first remains.
        ASSERT_EQ (messages.size(), 2) << messages.joinIntoString ("\n");
        EXPECT_TRUE (messages[0].contains (c.message)) << messages[0];
        EXPECT_TRUE (messages[1].contains ("does not keep another launch from opening its own")) << messages[1];
        EXPECT_FALSE (place.getChildFile ("instance.lock").exists());

        {
            // The channel alone is still alive here but holds no lock, so it does not compete for
            // the fallback.
            InstanceChannel running ({ place, fallback }, takeAll);
            messages.clear();
            EXPECT_EQ (running.claim ({}, messages), Claim::instance);
            ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("\n");
            EXPECT_TRUE (fallback.getChildFile ("instance.lock").existsAsFile());
            EXPECT_EQ (modeOf (fallback), 0700);
            // The later launch gets the same list, has to pass over the first folder in the same
            // way, and meets the lock in the second.
            EXPECT_EQ (launch ({}, { place, fallback }).claim, Claim::handedOver) << "the second folder does not guard";
        }
        chown (folder.getFullPathName().toRawUTF8(), 0, 0);
        chmod (folder.getFullPathName().toRawUTF8(), 0700);
        // Removes this case's lock file, so the next case's check that the fallback holds one
        // cannot pass on a leftover.
        fallback.deleteRecursively();
    }
}

// A private runtime folder that cannot be written has no room for the lock: refused, and the
// next folder keeps it. Run as an ordinary user, whom the folder's mode binds.
TEST_F (Channel, AReadOnlyFolderIsRefusedAndTheNextOneKeepsTheLock)
{
    const uid_t nobody = 65534;
    const auto fallback = testing_support::uniqueTemporaryFolder ("serovin-fallback");
    ASSERT_TRUE (folder.createDirectory());
    if (geteuid() == 0)
    {
        ASSERT_EQ (chown (folder.getFullPathName().toRawUTF8(), nobody, nobody), 0);
    }
    // Mode 0500 lets the owner list and enter the folder but create nothing in it. Root is not
    // bound by it, which is why the child drops its rights.
    ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0500), 0);

    // The rights are dropped in a child because the process could not take them back. Assertions
    // there would not reach the parent's results, so the child reports by exit code, and _exit
    // keeps it from running the fixture's cleanup.
    const pid_t child = fork();
    if (child == 0)
    {
        // If claim() hangs, the alarm's signal kills the child after 30 s; waitpid then returns
        // and WIFEXITED is false.
        alarm (30);
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group.
        if (geteuid() == 0 && (setgid (nobody) != 0 || setuid (nobody) != 0))
            _exit (10);
        // The first folder does not exist yet, so the channel must create it inside the read-only
        // one, and fails there.
        InstanceChannel channel ({ folder.getChildFile ("tessel-serovin"), fallback }, {});
        juce::StringArray messages;
        if (channel.claim ({}, messages) != Claim::instance)
            _exit (11);
        if (messages.size() != 1 || ! messages[0].contains ("cannot keep the launch lock (Permission denied)"))
            _exit (12);
        // Zero needs both: the lock in the fallback and no trace of the refused folder.
        _exit (fallback.getChildFile ("instance.lock").existsAsFile() && ! folder.getChildFile ("tessel-serovin").exists() ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    EXPECT_TRUE (WIFEXITED (status)) << "the child was killed";
    EXPECT_EQ (WEXITSTATUS (status), 0) << "10: could not become an ordinary user, 11: not the instance, "
                                           "12: no message naming the cause, 13: the lock is not in the next folder";
    fallback.deleteRecursively();
}

TEST_F (Channel, TheRuntimeFolderIsUsedOnlyWhenItIsTheUsersOwnAndPrivate)
{
    const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    ASSERT_TRUE (folder.createDirectory());
    const auto deep = folder.getChildFile (juce::String::repeatedString ("d", 100));
    ASSERT_TRUE (deep.createDirectory());
    const auto previousState = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});
    unsetenv ("XDG_STATE_HOME");
    // Under the user's HOME, never the shared temporary folder.
    const auto fallback = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/state/tessel-serovin");

    struct Case
    {
        const char* name;
        juce::String runtime;
        int mode;
        uid_t owner;
        bool inRuntime;
        const char* message;
    };
    const Case cases[] = {
        { "private", folder.getFullPathName(), 0700, geteuid(), true, nullptr },
        { "open to others", folder.getFullPathName(), 0755, geteuid(), false, "is not private to this user (owner " },
        { "open to the group", folder.getFullPathName(), 0750, geteuid(), false, ", mode 0750)" },
        { "writable by the group", folder.getFullPathName(), 0770, geteuid(), false, ", mode 0770)" },
        { "another user's", folder.getFullPathName(), 0700, 65534, false, "is not private to this user (owner 65534, mode 0700)" },
        { "relative", "relative/path", 0700, geteuid(), false, nullptr },
        { "too deep for a socket", deep.getFullPathName(), 0700, geteuid(), false, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.owner != geteuid() && geteuid() != 0)
            continue;
        chmod (folder.getFullPathName().toRawUTF8(), (mode_t) c.mode);
        chmod (deep.getFullPathName().toRawUTF8(), (mode_t) c.mode);
        ASSERT_EQ (chown (folder.getFullPathName().toRawUTF8(), c.owner, (gid_t) -1) == 0 || c.owner == geteuid(), true);
        setenv ("XDG_RUNTIME_DIR", c.runtime.toRawUTF8(), 1);

        juce::StringArray messages;
        const auto folders = InstanceChannel::defaultFolders (messages);
        ASSERT_EQ (folders.size(), c.inRuntime ? 2 : 1);
        if (c.inRuntime)
        {
            EXPECT_EQ (folders[0], folder.getChildFile ("tessel-serovin"));
        }
        EXPECT_EQ (folders.getLast(), fallback);
        if (c.message == nullptr)
            EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
        else
        {
            ASSERT_EQ (messages.size(), 1);
            EXPECT_TRUE (messages[0].contains (c.message)) << messages[0];
            EXPECT_TRUE (messages[0].endsWith ("the launch lock is kept in \"" + fallback.getFullPathName() + "\" instead")) << messages[0];
        }
        chown (folder.getFullPathName().toRawUTF8(), geteuid(), (gid_t) -1);
    }

    unsetenv ("XDG_RUNTIME_DIR");
    juce::StringArray messages;
    EXPECT_EQ (InstanceChannel::defaultFolders (messages), juce::Array<juce::File> { fallback });
    // The state folder's own variable, when absolute.
    setenv ("XDG_STATE_HOME", folder.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (InstanceChannel::defaultFolders (messages), juce::Array<juce::File> { folder.getChildFile ("tessel-serovin") });
    setenv ("XDG_STATE_HOME", "relative/state", 1);
    EXPECT_EQ (InstanceChannel::defaultFolders (messages), juce::Array<juce::File> { fallback });
    unsetenv ("XDG_STATE_HOME");
    if (previous.isNotEmpty())
        setenv ("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1);
    if (previousState.isNotEmpty())
        setenv ("XDG_STATE_HOME", previousState.toRawUTF8(), 1);
}

// Without a private runtime folder the lock goes to the state folder under HOME, made private
// with the folders on the way to it that were not there.
TEST_F (Channel, TheStateFolderUnderHomeKeepsTheLockWhenItIsMadeNew)
{
    const testing_support::TemporaryHome home;
    const auto previousState = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});
    unsetenv ("XDG_STATE_HOME");
    const auto state = InstanceChannel::stateFolder();
    ASSERT_EQ (state, home.path().getChildFile (".local/state/tessel-serovin"));
    InstanceChannel channel ({ state }, {});
    juce::StringArray messages;
    EXPECT_EQ (channel.claim ({}, messages), Claim::instance);
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
    EXPECT_TRUE (state.getChildFile ("instance.lock").existsAsFile());
    for (const auto& f : { home.path().getChildFile (".local"), home.path().getChildFile (".local/state"), state })
        EXPECT_EQ (modeOf (f), 0700) << f.getFullPathName();
    if (previousState.isNotEmpty())
        setenv ("XDG_STATE_HOME", previousState.toRawUTF8(), 1);
}
} // namespace
