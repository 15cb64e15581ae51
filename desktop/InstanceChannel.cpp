#include "desktop/InstanceChannel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// How long a later launch waits for an instance that holds the lock but is not listening
// yet (starting up) or any more (quitting). The launch has no window: waiting blocks no one.
constexpr juce::uint32 patienceMs = 3000;

// How long either side waits for the other in the middle of one hand-over.
constexpr int exchangeTimeoutMs = 1000;

// Arguments longer than this are not a command line.
constexpr size_t maxMessageBytes = 64 * 1024;

// Every message starts with this, so that anything else arriving on the socket is ignored.
// Each argument follows it ended by a zero byte, which no argument can hold.
const char messageTag[] = "another instance:";

// The listener's answer once it has taken a message in.
constexpr char receipt = '+';

// Only a folder of our own that no one else can enter keeps other users out of the socket.
bool makePrivate (const juce::File& folder)
{
    const auto path = folder.getFullPathName().toRawUTF8();
    if (mkdir (path, 0700) != 0 && errno != EEXIST)
        return false;

    struct stat info {};
    if (lstat (path, &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != geteuid())
        return false;

    return (info.st_mode & 077) == 0 || chmod (path, 0700) == 0;
}

bool addressOf (const juce::String& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const auto bytes = path.getNumBytesAsUTF8();
    if (bytes >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.toRawUTF8(), bytes);
    return true;
}

void limitWaits (int socket)
{
    const timeval limit { exchangeTimeoutMs / 1000, (exchangeTimeoutMs % 1000) * 1000 };
    setsockopt (socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));
    setsockopt (socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof (limit));
}

void wake (int eventFd)
{
    const uint64_t one = 1;
    const auto written = write (eventFd, &one, sizeof (one));
    juce::ignoreUnused (written);
}
} // namespace

InstanceChannel::InstanceChannel (const juce::File& lockFolder, Handler handler)
    : folder (lockFolder),
      socketPath (lockFolder.getChildFile ("instance").getFullPathName()),
      onAnotherInstance (std::make_shared<Handler> (std::move (handler)))
{
}

InstanceChannel::~InstanceChannel()
{
    stopListening();
    if (lockHandle >= 0)
        close (lockHandle);
}

void InstanceChannel::stopListening()
{
    if (listenThread.joinable())
    {
        wake (wakeFd);
        listenThread.join();
    }
    if (listener >= 0)
    {
        // Holding the lock, the path is still ours.
        close (listener);
        listener = -1;
        unlink (socketPath.toRawUTF8());
    }
    if (wakeFd >= 0)
    {
        close (wakeFd);
        wakeFd = -1;
    }
}

juce::File InstanceChannel::defaultFolder()
{
    // A socket's path is short (108 bytes here): a runtime folder deep enough to overflow it
    // gives way to the temporary folder, like a missing one. The longest name bound there is
    // the socket's temporary one with the largest process id.
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    const auto inRuntime = juce::File (runtime).getChildFile ("tessel-serovin");
    sockaddr_un fits;
    if (juce::File::isAbsolutePath (runtime) && juce::File (runtime).isDirectory()
        && addressOf (inRuntime.getChildFile ("instance.4194304").getFullPathName(), fits))
        return inRuntime;

    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("tessel-serovin-" + juce::String ((int) geteuid()));
}

bool InstanceChannel::claim (const juce::StringArray& arguments)
{
    if (! makePrivate (folder))
        return true;

    // Watching before the first look, so that no change between a look and the wait is missed:
    // the instance's socket appearing, or its lock file closed as it ends.
    const int changes = inotify_init1 (IN_CLOEXEC | IN_NONBLOCK);
    if (changes >= 0)
        inotify_add_watch (changes, folder.getFullPathName().toRawUTF8(),
                           IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);

    const auto giveUpAt = juce::Time::getMillisecondCounter() + patienceMs;
    bool goOn = false;
    for (;;)
    {
        const auto lock = tryLock();
        if (lock == Lock::taken)
            listen();
        if (lock != Lock::busy)
        {
            // Without a socket of its own the instance still runs, unguarded.
            goOn = true;
            break;
        }

        const auto now = juce::Time::getMillisecondCounter();
        if (forward (arguments) || now >= giveUpAt)
            break;

        pollfd folderChanged { changes, POLLIN, 0 };
        poll (&folderChanged, changes >= 0 ? 1 : 0, (int) (giveUpAt - now));
        char events[4096];
        while (changes >= 0 && read (changes, events, sizeof (events)) > 0) {}
    }

    if (changes >= 0)
        close (changes);
    return goOn;
}

InstanceChannel::Lock InstanceChannel::tryLock()
{
    // One open file for all attempts: closing it would itself be a change in the folder.
    if (lockHandle < 0)
    {
        const auto path = folder.getChildFile ("instance.lock").getFullPathName();
        lockHandle = open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockHandle < 0)
            return Lock::unavailable;
    }

    if (flock (lockHandle, LOCK_EX | LOCK_NB) == 0)
        return Lock::taken;

    if (errno == EWOULDBLOCK)
        return Lock::busy;

    close (lockHandle);
    lockHandle = -1;
    return Lock::unavailable;
}

bool InstanceChannel::forward (const juce::StringArray& arguments) const
{
    sockaddr_un address;
    if (! addressOf (socketPath, address))
        return false;

    const int connection = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0)
        return false;
    limitWaits (connection);

    bool delivered = false;
    if (connect (connection, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
    {
        juce::MemoryOutputStream message;
        message.write (messageTag, sizeof (messageTag) - 1);
        for (const auto& argument : arguments)
            message.write (argument.toRawUTF8(), argument.getNumBytesAsUTF8() + 1);
        const char* data = static_cast<const char*> (message.getData());
        size_t left = message.getDataSize();
        while (left > 0)
        {
            const auto sent = send (connection, data, left, MSG_NOSIGNAL);
            if (sent <= 0)
                break;
            data += sent;
            left -= (size_t) sent;
        }

        // Only the listener's receipt says the message arrived: a connection still queued when
        // a quitting instance stops listening is dropped unread.
        char answer = 0;
        delivered = left == 0 && shutdown (connection, SHUT_WR) == 0
                    && recv (connection, &answer, 1, 0) == 1 && answer == receipt;
    }
    close (connection);
    return delivered;
}

bool InstanceChannel::listen()
{
    sockaddr_un address;
    const auto fresh = socketPath + "." + juce::String ((int) getpid());
    if (! addressOf (fresh, address))
        return false;

    wakeFd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    listener = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (wakeFd < 0 || listener < 0)
    {
        stopListening();
        return false;
    }

    // The socket listens before it takes its place, so a launch that finds it can always be
    // answered; whatever was in its place was left by an instance that crashed.
    unlink (fresh.toRawUTF8());
    if (bind (listener, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listener, 16) != 0
        || rename (fresh.toRawUTF8(), socketPath.toRawUTF8()) != 0)
    {
        unlink (fresh.toRawUTF8());
        close (listener);
        listener = -1;
        stopListening();
        return false;
    }

    listenThread = std::thread ([this] { serve(); });
    return true;
}

void InstanceChannel::serve()
{
    pthread_setname_np (pthread_self(), "Launches");

    pollfd waitFor[] = { { listener, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
    for (;;)
    {
        if (poll (waitFor, 2, -1) < 0 && errno != EINTR)
            return;
        if (waitFor[1].revents != 0)
            return;
        if ((waitFor[0].revents & POLLIN) == 0)
            continue;

        const int client = accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        limitWaits (client);
        receiveFrom (client);
        close (client);
    }
}

void InstanceChannel::receiveFrom (int client) const
{
    juce::MemoryBlock message;
    char chunk[4096];
    for (;;)
    {
        const auto got = recv (client, chunk, sizeof (chunk), 0);
        if (got < 0 || message.getSize() + (size_t) got > maxMessageBytes)
            return;
        if (got == 0)
            break;
        message.append (chunk, (size_t) got);
    }

    const auto* bytes = static_cast<const char*> (message.getData());
    const auto size = message.getSize();
    const auto tagLength = sizeof (messageTag) - 1;
    if (size < tagLength || std::memcmp (bytes, messageTag, tagLength) != 0 || (size > tagLength && bytes[size - 1] != 0))
        return;

    juce::StringArray arguments;
    for (size_t start = tagLength; start < size; start += std::strlen (bytes + start) + 1)
        arguments.add (juce::String::fromUTF8 (bytes + start));

    juce::MessageManager::callAsync ([weakHandler = std::weak_ptr<Handler> (onAnotherInstance), arguments]
    {
        if (auto handler = weakHandler.lock(); handler != nullptr && *handler)
            (*handler) (arguments);
    });
    send (client, &receipt, 1, MSG_NOSIGNAL);
}
