#include "platform/InstanceChannel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <system_error>
#include <vector>

#include <ProjectInfo.h>

namespace
{
using Clock = std::chrono::steady_clock;

// How long a later launch waits for an instance that holds the lock but is not listening
// yet (starting up) or any more (quitting). The launch has no window: waiting blocks no one.
constexpr juce::uint32 patienceMs = 3000;

// How long a launch has to deliver its whole message, and how long it waits for the
// instance to carry it out.
constexpr std::chrono::milliseconds deliveryTime { 1000 };

// Arguments longer than this are not a command line.
constexpr size_t maxMessageBytes = 64 * 1024;

// How many launches the listener serves at once; more wait in the socket's queue.
constexpr size_t maxClients = 16;

// A launch gives up this long after it sent its message; the instance carries out no
// message older than this, so a launch that has said it failed never changes anything later.
constexpr std::chrono::milliseconds answerTime { 2000 };
constexpr std::chrono::milliseconds carryOutTime { 1500 };

// Every message starts with this, so that anything else arriving on the socket is ignored.
// Then comes the time it was sent, in milliseconds of the system's steady clock, and each
// argument, every one ended by a zero byte, which no argument can hold.
const char messageTag[] = "another instance:";

long long steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now().time_since_epoch()).count();
}

// The listener's answers once the message thread has had the arguments.
constexpr char carriedOut = '+';
constexpr char notCarriedOut = '-';

const juce::String prefix = ProjectInfo::messagePrefix;

juce::String causeOf (int error)
{
    return std::strerror (error);
}

// Why this folder cannot keep the lock and the socket, or empty when it now can: a folder of
// this user's that no one else can enter, in a parent where no one else can put another in
// its place.
juce::String refusalOf (const juce::File& folder)
{
    const auto path = folder.getFullPathName().toRawUTF8();
    // Folders on the way that are not there yet (a new HOME has no ~/.local/state) are made
    // private to the user.
    juce::Array<juce::File> missing;
    for (auto f = folder.getParentDirectory(); ! f.exists() && f != f.getParentDirectory(); f = f.getParentDirectory())
        missing.insert (0, f);
    for (const auto& f : missing)
        if (mkdir (f.getFullPathName().toRawUTF8(), 0700) != 0 && errno != EEXIST)
            return "its parent folder: " + causeOf (errno);
    struct stat parent {};
    if (stat (folder.getParentDirectory().getFullPathName().toRawUTF8(), &parent) != 0)
        return "its parent folder: " + causeOf (errno);
    const bool othersMayRename = (parent.st_mode & S_ISVTX) == 0
                                 && ((parent.st_mode & 022) != 0 || (parent.st_uid != geteuid() && parent.st_uid != 0));
    if (othersMayRename)
        return "its parent folder lets others replace it";

    if (mkdir (path, 0700) != 0 && errno != EEXIST)
        return causeOf (errno);

    struct stat info {};
    if (lstat (path, &info) != 0)
        return causeOf (errno);
    if (! S_ISDIR (info.st_mode))
        return "not a folder";
    if (info.st_uid != geteuid())
        return "it belongs to user " + juce::String ((int) info.st_uid);
    if ((info.st_mode & 0777) != 0700 && chmod (path, 0700) != 0)
        return "it cannot be made private: " + causeOf (errno);
    return {};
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

void wake (int eventFd)
{
    const uint64_t one = 1;
    const auto written = write (eventFd, &one, sizeof (one));
    juce::ignoreUnused (written);
}

// A launch whose message has arrived, waiting for the message thread's answer. Closing it
// unanswered (the instance quit before carrying the message out) tells the launch so.
struct Answer
{
    explicit Answer (int socket) : fd (socket) {}
    ~Answer() { close (fd); }
    void give (bool done) const { send (fd, done ? &carriedOut : &notCarriedOut, 1, MSG_NOSIGNAL | MSG_DONTWAIT); }

    const int fd;
    JUCE_DECLARE_NON_COPYABLE (Answer)
};

// The send time and arguments of a whole message, or false when it is not one of ours.
bool argumentsOf (const juce::MemoryBlock& message, long long& sentAt, juce::StringArray& arguments)
{
    const auto* bytes = static_cast<const char*> (message.getData());
    const auto size = message.getSize();
    const auto tagLength = sizeof (messageTag) - 1;
    if (size <= tagLength || std::memcmp (bytes, messageTag, tagLength) != 0 || bytes[size - 1] != 0)
        return false;
    const juce::String time (bytes + tagLength);
    if (time.isEmpty() || ! time.containsOnly ("0123456789"))
        return false;
    sentAt = time.getLargeIntValue();
    for (size_t start = tagLength + (size_t) time.length() + 1; start < size; start += std::strlen (bytes + start) + 1)
        arguments.add (juce::String::fromUTF8 (bytes + start));
    return true;
}
} // namespace

// The lock is a file locked with flock(2), the channel a Unix socket beside it, and the wait for
// a folder's change inotify's.
class InstanceChannel::Impl final : public InstanceChannel::System
{
public:
    Impl (juce::Array<juce::File> folders, Handler onAnotherInstance);
    ~Impl() override;

    Claim claim (const juce::StringArray& arguments, juce::StringArray& messages) override;
    void stopListening() override;

private:
    enum class Lock { taken, busy, unavailable };
    enum class Delivery { delivered, declined, refused, noAnswer, tooLong, unreachable };

    Lock tryLock();
    Delivery forward (const juce::StringArray& arguments) const;
    juce::String whyNotHandedOver (Delivery delivery) const;
    bool chooseFolder (juce::StringArray& messages);
    Claim lockOrHandOver (const juce::StringArray& arguments, juce::StringArray& messages);
    juce::String listen();

    // A launch that has connected, until its message is whole or its time is up.
    struct Client
    {
        int fd;
        Clock::time_point deadline;
        juce::MemoryBlock message;
    };

    void serve();
    int prepareWait (const std::vector<Client>& clients, std::vector<pollfd>& waitFor) const;
    bool readFrom (Client& client) const;
    void handOver (Client& client) const;
    void acceptClients (std::vector<Client>& clients) const;
    static void drop (std::vector<Client>& clients, size_t i);

    const juce::Array<juce::File> candidates;
    juce::File folder;
    juce::String socketPath;
    std::shared_ptr<Handler> onAnotherInstance;
    int lockHandle = -1;
    int listener = -1;
    int wakeFd = -1;
    std::thread listenThread;
};

InstanceChannel::Impl::Impl (juce::Array<juce::File> folders, Handler handler)
    : candidates (std::move (folders)),
      onAnotherInstance (std::make_shared<Handler> (std::move (handler)))
{
}

InstanceChannel::Impl::~Impl()
{
    stopListening();
    if (lockHandle >= 0)
        close (lockHandle);
}

void InstanceChannel::Impl::stopListening()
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

juce::File InstanceChannel::stateFolder()
{
    // As the XDG base directories have it: a relative $XDG_STATE_HOME is to be ignored.
    const auto stateHome = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});
    const auto base = juce::File::isAbsolutePath (stateHome)
                          ? juce::File (stateHome)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/state");
    return base.getChildFile ("tessel-serovin");
}

juce::Array<juce::File> InstanceChannel::defaultFolders (juce::StringArray& messages)
{
    juce::Array<juce::File> folders;
    const auto inState = stateFolder();

    // A socket's path is short (108 bytes here): a runtime folder deep enough to overflow it
    // gives way to the state folder, like a missing one. The longest name bound there is the
    // socket's temporary one with the largest process id.
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    const auto inRuntime = juce::File (runtime).getChildFile ("tessel-serovin");
    sockaddr_un fits;
    struct stat info {};
    if (juce::File::isAbsolutePath (runtime) && stat (runtime.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
        && addressOf (inRuntime.getChildFile ("instance.4194304").getFullPathName(), fits))
    {
        // Only the user's own private runtime folder keeps other users away from the lock: one
        // that the user's group may enter (0750) or write (0770) is not private.
        if (info.st_uid == geteuid() && (info.st_mode & 077) == 0)
            folders.add (inRuntime);
        else
            messages.add (prefix + "the runtime folder \"" + runtime + "\" is not private to this user (owner "
                          + juce::String ((int) info.st_uid) + ", mode " + juce::String::formatted ("%04o", (unsigned) (info.st_mode & 07777))
                          + "); the launch lock is kept in \"" + inState.getFullPathName() + "\" instead");
    }

    // Never a shared folder such as /tmp, where another user can make the folder first: the
    // user's own, under HOME.
    folders.add (inState);
    return folders;
}

InstanceChannel::Claim InstanceChannel::Impl::claim (const juce::StringArray& arguments, juce::StringArray& messages)
{
    if (! chooseFolder (messages))
    {
        messages.add (prefix + "no private folder for the launch lock: this window does not keep another launch from opening its own");
        return Claim::instance;
    }
    socketPath = folder.getChildFile ("instance").getFullPathName();
    return lockOrHandOver (arguments, messages);
}

bool InstanceChannel::Impl::chooseFolder (juce::StringArray& messages)
{
    for (const auto& candidate : candidates)
    {
        const auto refusal = refusalOf (candidate);
        if (refusal.isEmpty())
        {
            folder = candidate;
            break;
        }
        messages.add (prefix + "\"" + candidate.getFullPathName() + "\" cannot keep the launch lock (" + refusal + ")");
    }
    return folder != juce::File();
}

InstanceChannel::Claim InstanceChannel::Impl::lockOrHandOver (const juce::StringArray& arguments, juce::StringArray& messages)
{
    // Watching before the first look, so that no change between a look and the wait is missed:
    // the instance's socket appearing, or its lock file closed as it ends.
    const int changes = inotify_init1 (IN_CLOEXEC | IN_NONBLOCK);
    if (changes >= 0)
        inotify_add_watch (changes, folder.getFullPathName().toRawUTF8(),
                           IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);

    const auto giveUpAt = juce::Time::getMillisecondCounter() + patienceMs;
    auto outcome = Claim::notHandedOver;
    for (;;)
    {
        const auto lock = tryLock();
        if (lock == Lock::taken)
        {
            if (const auto why = listen(); why.isNotEmpty())
                messages.add (prefix + "later launches cannot reach this window: " + why);
            outcome = Claim::instance;
            break;
        }
        if (lock == Lock::unavailable)
        {
            messages.add (prefix + "the launch lock in \"" + folder.getFullPathName() + "\" cannot be taken (" + causeOf (errno)
                          + "): this window does not keep another launch from opening its own");
            outcome = Claim::instance;
            break;
        }

        const auto delivery = forward (arguments);
        const auto now = juce::Time::getMillisecondCounter();
        // Only a launch that could not connect tries again: a message that went in may still
        // be carried out, and must not be carried out twice.
        if (delivery != Delivery::refused || now >= giveUpAt)
        {
            if (delivery == Delivery::delivered)
                outcome = Claim::handedOver;
            else
                messages.add (prefix + whyNotHandedOver (delivery) + "; nothing was changed");
            break;
        }

        pollfd folderChanged { changes, POLLIN, 0 };
        poll (&folderChanged, changes >= 0 ? 1 : 0, (int) (giveUpAt - now));
        char events[4096];
        while (changes >= 0 && read (changes, events, sizeof (events)) > 0) {}
    }

    if (changes >= 0)
        close (changes);
    return outcome;
}

juce::String InstanceChannel::Impl::whyNotHandedOver (Delivery delivery) const
{
    switch (delivery)
    {
        case Delivery::declined:    return "the running window could not carry these options out";
        case Delivery::tooLong:     return "the options are too long to hand to the running window (at most "
                                           + juce::String ((int) maxMessageBytes) + " bytes)";
        case Delivery::unreachable: return "the running window cannot be reached: the path \"" + socketPath + "\" is too long for a socket";
        case Delivery::refused:     return "the running window takes no launches (it is starting or quitting)";
        case Delivery::noAnswer:    return "the running window did not answer in time";
        case Delivery::delivered:   break;
    }
    return {};
}

InstanceChannel::Impl::Lock InstanceChannel::Impl::tryLock()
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

    const int error = errno;
    close (lockHandle);
    lockHandle = -1;
    errno = error;
    return Lock::unavailable;
}

InstanceChannel::Impl::Delivery InstanceChannel::Impl::forward (const juce::StringArray& arguments) const
{
    sockaddr_un address;
    if (! addressOf (socketPath, address))
        return Delivery::unreachable;

    juce::MemoryOutputStream message;
    message.write (messageTag, sizeof (messageTag) - 1);
    const auto sentAt = juce::String (steadyMilliseconds());
    message.write (sentAt.toRawUTF8(), sentAt.getNumBytesAsUTF8() + 1);
    for (const auto& argument : arguments)
        message.write (argument.toRawUTF8(), argument.getNumBytesAsUTF8() + 1);
    if (message.getDataSize() > maxMessageBytes)
        return Delivery::tooLong;

    const int connection = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0)
        return Delivery::refused;
    const timeval sendLimit { 1, 0 };
    const timeval answerLimit { (time_t) (answerTime.count() / 1000), (suseconds_t) (answerTime.count() % 1000) * 1000 };
    setsockopt (connection, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof (sendLimit));
    setsockopt (connection, SOL_SOCKET, SO_RCVTIMEO, &answerLimit, sizeof (answerLimit));

    auto delivery = Delivery::refused;
    if (connect (connection, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
    {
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

        // Only the listener's answer says the message was carried out: a connection still
        // queued when a quitting instance stops listening is dropped unread.
        char answer = 0;
        delivery = Delivery::noAnswer;
        if (left == 0 && shutdown (connection, SHUT_WR) == 0 && recv (connection, &answer, 1, 0) == 1)
            delivery = answer == carriedOut ? Delivery::delivered : Delivery::declined;
    }
    close (connection);
    return delivery;
}

juce::String InstanceChannel::Impl::listen()
{
    sockaddr_un address;
    const auto fresh = socketPath + "." + juce::String ((int) getpid());
    if (! addressOf (fresh, address))
        return "the path \"" + socketPath + "\" is too long for a socket";

    wakeFd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    listener = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (wakeFd < 0 || listener < 0)
    {
        const auto why = causeOf (errno);
        stopListening();
        return why;
    }

    // The socket listens before it takes its place, so a launch that finds it can always be
    // answered; whatever was in its place was left by an instance that crashed.
    unlink (fresh.toRawUTF8());
    if (bind (listener, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listener, 16) != 0
        || rename (fresh.toRawUTF8(), socketPath.toRawUTF8()) != 0)
    {
        const auto why = causeOf (errno);
        unlink (fresh.toRawUTF8());
        close (listener);
        listener = -1;
        stopListening();
        return why;
    }

    try
    {
        listenThread = std::thread ([this] { serve(); });
    }
    catch (const std::system_error& e)
    {
        // Nobody would answer at the socket: a launch that finds it gone runs on its own.
        close (listener);
        listener = -1;
        unlink (socketPath.toRawUTF8());
        stopListening();
        return "no thread could be started (" + causeOf (e.code().value()) + ")";
    }
    return {};
}

void InstanceChannel::Impl::serve()
{
    pthread_setname_np (pthread_self(), "Launches");

    std::vector<Client> clients;
    std::vector<pollfd> waitFor;
    for (;;)
    {
        const auto timeout = prepareWait (clients, waitFor);
        if (poll (waitFor.data(), (nfds_t) waitFor.size(), timeout) < 0 && errno != EINTR)
            break;
        if (waitFor[0].revents != 0)
            break;

        // Read what each launch sent; one that ends its message is handed over, one that
        // sends too much, fails or runs out of time is dropped.
        const auto at = Clock::now();
        for (size_t i = clients.size(); i-- > 0;)
        {
            const bool done = waitFor[i + 2].revents != 0 && readFrom (clients[i]);
            if (done || at >= clients[i].deadline)
                drop (clients, i);
        }

        if ((waitFor[1].revents & POLLIN) != 0)
            acceptClients (clients);
    }

    while (! clients.empty())
        drop (clients, clients.size() - 1);
}

int InstanceChannel::Impl::prepareWait (const std::vector<Client>& clients, std::vector<pollfd>& waitFor) const
{
    waitFor.assign ({ { wakeFd, POLLIN, 0 }, { listener, (short) (clients.size() < maxClients ? POLLIN : 0), 0 } });
    auto timeout = -1;
    const auto now = Clock::now();
    for (const auto& client : clients)
    {
        waitFor.push_back ({ client.fd, POLLIN, 0 });
        const auto left = std::chrono::ceil<std::chrono::milliseconds> (client.deadline - now).count();
        timeout = timeout < 0 ? (int) std::max<long long> (0, left) : std::min (timeout, (int) std::max<long long> (0, left));
    }
    return timeout;
}

bool InstanceChannel::Impl::readFrom (Client& client) const
{
    char chunk[4096];
    for (;;)
    {
        const auto got = recv (client.fd, chunk, sizeof (chunk), MSG_DONTWAIT);
        if (got > 0 && client.message.getSize() + (size_t) got <= maxMessageBytes)
        {
            client.message.append (chunk, (size_t) got);
            continue;
        }
        if (got == 0)
            handOver (client);
        return got >= 0 || (errno != EAGAIN && errno != EINTR);
    }
}

// A whole message goes to the message thread; the launch has its answer once the
// arguments have been carried out there.
void InstanceChannel::Impl::handOver (Client& client) const
{
    juce::StringArray arguments;
    long long sentAt = 0;
    if (! argumentsOf (client.message, sentAt, arguments))
        return;
    auto answer = std::make_shared<Answer> (std::exchange (client.fd, -1));
    juce::MessageManager::callAsync ([weakHandler = std::weak_ptr<Handler> (onAnotherInstance), sentAt, arguments, answer]
    {
        // A launch that has waited too long has already said that nothing was changed.
        auto handler = weakHandler.lock();
        const bool inTime = steadyMilliseconds() - sentAt <= carryOutTime.count();
        answer->give (inTime && handler != nullptr && *handler && (*handler) (arguments));
    });
}

void InstanceChannel::Impl::acceptClients (std::vector<Client>& clients) const
{
    while (clients.size() < maxClients)
    {
        const int client = accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            break;
        clients.push_back ({ client, Clock::now() + deliveryTime, {} });
    }
}

void InstanceChannel::Impl::drop (std::vector<Client>& clients, size_t i)
{
    if (clients[i].fd >= 0)
        close (clients[i].fd);
    clients.erase (clients.begin() + (std::ptrdiff_t) i);
}

std::unique_ptr<InstanceChannel::System> InstanceChannel::forThisSystem (juce::Array<juce::File> folders, Handler onAnotherInstance)
{
    return std::make_unique<Impl> (std::move (folders), std::move (onAnotherInstance));
}
