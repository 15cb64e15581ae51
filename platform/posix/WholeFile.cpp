#include "platform/WholeFile.h"

#include "platform/posix/ReadThrough.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String causeOf (int error)
{
    return std::strerror (error);
}

constexpr int randomDigits = 16;
const char temporarySuffix[] = ".tmp";

// "<name>.<process id>.<64 random bits in hex>.tmp" beside the file.
juce::File temporaryBeside (const juce::File& target)
{
    uint64_t bits = 0;
    if (getrandom (&bits, sizeof (bits), 0) != (ssize_t) sizeof (bits))
        bits = (uint64_t) juce::Random().nextInt64();
    return target.getSiblingFile (target.getFileName() + "." + juce::String ((int) getpid()) + "."
                                  + juce::String::toHexString ((juce::int64) bits).paddedLeft ('0', randomDigits) + temporarySuffix);
}

// The process that makes a temporary file of this name for `target`, or 0 for any other name.
pid_t writerOf (const juce::String& entry, const juce::File& target)
{
    const auto prefix = target.getFileName() + ".";
    if (! entry.startsWith (prefix) || ! entry.endsWith (temporarySuffix))
        return 0;
    const auto middle = entry.substring (prefix.length(), entry.length() - (int) std::strlen (temporarySuffix));
    const auto pid = middle.upToFirstOccurrenceOf (".", false, false);
    const auto digits = middle.fromFirstOccurrenceOf (".", false, false);
    if (pid.isEmpty() || ! pid.containsOnly ("0123456789") || pid.length() > 9 || digits.length() != randomDigits
        || ! digits.containsOnly ("0123456789abcdef"))
        return 0;
    return (pid_t) pid.getIntValue();
}

// A name the framework's own save gives its temporary file ("<name>_temp<hex>.<suffix>", with
// "_<number>" when that is taken). Only versions of the program that let the framework save
// leave these.
bool frameworkTemporary (const juce::String& entry, const juce::File& target)
{
    const auto prefix = target.getFileNameWithoutExtension() + "_temp";
    const auto suffix = target.getFileExtension();
    if (! entry.startsWith (prefix) || ! entry.endsWith (suffix) || entry.length() <= prefix.length() + suffix.length())
        return false;
    return entry.substring (prefix.length(), entry.length() - suffix.length()).containsOnly ("0123456789abcdef_");
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        data += written;
        size -= (size_t) written;
    }
    return true;
}
} // namespace

juce::String replaceWholeFile (const juce::File& target, const juce::MemoryBlock& bytes)
{
    const auto folder = target.getParentDirectory();
    juce::File temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        temporary = temporaryBeside (target);
        fd = open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return causeOf (errno);
    }
    if (fd < 0)
        return causeOf (EEXIST);
    // Held until the file is closed or its process dies: the sign that it is being written,
    // also to a process in another PID namespace.
    flock (fd, LOCK_EX | LOCK_NB);

    // The file keeps the permissions it had; a new one takes them from the umask.
    struct stat old {};
    bool ok = (stat (target.getFullPathName().toRawUTF8(), &old) != 0 || ! S_ISREG (old.st_mode)
               || fchmod (fd, old.st_mode & 07777) == 0)
              && writeAll (fd, static_cast<const char*> (bytes.getData()), bytes.getSize())
              && fsync (fd) == 0;
    int error = ok ? 0 : errno;
    if (close (fd) != 0 && ok)
    {
        ok = false;
        error = errno;
    }
    if (ok && rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        ok = false;
        error = errno;
    }
    if (! ok)
    {
        unlink (temporary.getFullPathName().toRawUTF8());
        return causeOf (error);
    }

    // The rename itself reaches the disk with the folder.
    const int folderFd = open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0)
    {
        fsync (folderFd);
        close (folderFd);
    }
    return {};
}

void removeAbandonedReplacements (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileName();
        if (file.isSymbolicLink())
            continue;
        if (frameworkTemporary (name, target))
        {
            file.deleteFile();
            continue;
        }
        const pid_t writer = writerOf (name, target);
        if (writer <= 0 || writer == getpid() || kill (writer, 0) == 0 || errno != ESRCH)
            continue;
        // Gone, as far as this process can see; a writer in another PID namespace still holds
        // its lock.
        const auto path = file.getFullPathName();
        const int fd = open (path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {}, named {};
        if (fstat (fd, &opened) == 0 && lstat (path.toRawUTF8(), &named) == 0 && S_ISREG (opened.st_mode)
            && opened.st_uid == geteuid() && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino
            && flock (fd, LOCK_EX | LOCK_NB) == 0)
            unlink (path.toRawUTF8());
        close (fd);
    }
}

FileLock::FileLock (const juce::File& lockFile, int patienceMs)
{
    const int fd = open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        why = causeOf (errno);
        return;
    }
    handle = fd;
    locked = flock (fd, LOCK_EX | LOCK_NB) == 0;
    for (int waited = 0; ! locked && waited < patienceMs; waited += 10)
    {
        juce::Thread::sleep (10);
        locked = flock (fd, LOCK_EX | LOCK_NB) == 0;
    }
    if (! locked)
        why = "another process kept them locked for " + juce::String (patienceMs) + " ms";
}

FileLock::~FileLock()
{
    // Closing the file lets the lock go.
    if (handle >= 0)
        close ((int) handle);
}

KeptCopy keepCopy (const juce::File& file, const juce::File& copy, juce::String& cause)
{
    const auto from = file.getFullPathName();
    const auto to = copy.getFullPathName();
    if (linkat (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), AT_SYMLINK_FOLLOW) == 0)
        return KeptCopy::done;
    if (errno == EEXIST)
        return KeptCopy::nameTaken;

    const int in = open (from.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (in < 0 || fstat (in, &st) != 0)
    {
        cause = causeOf (errno);
        if (in >= 0)
            close (in);
        return KeptCopy::failed;
    }
    const int out = open (to.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0)
    {
        const int error = errno;
        close (in);
        if (error == EEXIST)
            return KeptCopy::nameTaken;
        cause = causeOf (error);
        return KeptCopy::failed;
    }
    int error = readThrough (in, [out] (const char* chunk, size_t size) { return writeAll (out, chunk, size); });
    if (fsync (out) != 0 && error == 0)
        error = errno;
    if (close (out) != 0 && error == 0)
        error = errno;
    close (in);
    if (error == 0)
        return KeptCopy::done;
    unlink (to.toRawUTF8());
    cause = causeOf (error);
    return KeptCopy::failed;
}
