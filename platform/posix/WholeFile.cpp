#include "platform/WholeFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String causeOf (int error)
{
    return std::strerror (error);
}

// A name of the framework's own pattern for its temporary files ("<name>_temp<hex>.<suffix>"),
// so that what a killed save left is cleared the same way, with 64 random bits in it.
juce::File temporaryBeside (const juce::File& target)
{
    uint64_t bits = 0;
    if (getrandom (&bits, sizeof (bits), 0) != (ssize_t) sizeof (bits))
        bits = (uint64_t) juce::Random().nextInt64();
    return target.getSiblingFile (target.getFileNameWithoutExtension() + "_temp" + juce::String::toHexString ((juce::int64) bits)
                                  + target.getFileExtension());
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
