#include "app/InstanceChannel.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// How long a later launch keeps trying to reach an instance that holds the lock but is not
// listening yet (starting up) or any more (shutting down). The launch has no window: waiting
// blocks no one.
constexpr juce::uint32 patienceMs = 3000;
constexpr int pipeTimeoutMs = 500;

// Every message starts with this, so that an empty command line still makes a message
// (the connection drops empty ones) and anything else on the pipe is ignored.
const juce::String messageTag ("another instance:");

// Only a folder of our own that no one else can enter keeps other users out of the pipe.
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
} // namespace

InstanceChannel::InstanceChannel (const juce::File& lockFolder, Handler handler)
    : juce::InterprocessConnection (true),
      folder (lockFolder),
      pipePath (lockFolder.getChildFile ("instance").getFullPathName()),
      onAnotherInstance (std::move (handler))
{
}

InstanceChannel::~InstanceChannel()
{
    disconnect();
    if (lockHandle >= 0)
        close (lockHandle);
}

juce::File InstanceChannel::defaultFolder()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    if (juce::File::isAbsolutePath (runtime) && juce::File (runtime).isDirectory())
        return juce::File (runtime).getChildFile ("tessel-serovin");

    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("tessel-serovin-" + juce::String ((int) geteuid()));
}

bool InstanceChannel::claim (const juce::String& commandLine)
{
    if (! makePrivate (folder))
        return true;

    const auto giveUpAt = juce::Time::getMillisecondCounter() + patienceMs;
    for (;;)
    {
        switch (tryLock())
        {
            case Lock::taken:
                listen();
                return true;
            case Lock::unavailable:
                return true;
            case Lock::busy:
                break;
        }

        if (forward (commandLine) || juce::Time::getMillisecondCounter() >= giveUpAt)
            return false;

        juce::Thread::sleep (20);
    }
}

InstanceChannel::Lock InstanceChannel::tryLock()
{
    const auto path = folder.getChildFile ("instance.lock").getFullPathName();
    const int handle = open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (handle < 0)
        return Lock::unavailable;

    if (flock (handle, LOCK_EX | LOCK_NB) == 0)
    {
        lockHandle = handle;
        return Lock::taken;
    }

    const bool busy = errno == EWOULDBLOCK;
    close (handle);
    return busy ? Lock::busy : Lock::unavailable;
}

bool InstanceChannel::forward (const juce::String& commandLine)
{
    if (! connectToPipe (pipePath, pipeTimeoutMs))
        return false;

    const auto text = messageTag + commandLine;
    const bool sent = sendMessage ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
    disconnect();
    return sent;
}

void InstanceChannel::listen()
{
    // Holding the lock, no one else can be listening: whatever pipe is there was left by an
    // instance that crashed.
    juce::File (pipePath + "_in").deleteFile();
    juce::File (pipePath + "_out").deleteFile();
    createPipe (pipePath, -1, true);
}

void InstanceChannel::messageReceived (const juce::MemoryBlock& message)
{
    const auto text = message.toString();
    if (text.startsWith (messageTag) && onAnotherInstance)
        onAnotherInstance (text.substring (messageTag.length()));
}
