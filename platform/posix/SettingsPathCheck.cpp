// What lies at the settings path, as POSIX tells it: links, pipes, devices and sockets.
#include "session/SettingsPath.h"

#include "platform/posix/ReadThrough.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ProjectInfo.h>

namespace
{
// What an entry of this mode is, for a message; empty for a regular file.
juce::String kindOf (mode_t mode)
{
    if (S_ISREG (mode))
        return {};
    if (S_ISFIFO (mode))
        return "a named pipe";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "a device";
    if (S_ISDIR (mode))
        return "a folder";
    if (S_ISSOCK (mode))
        return "a socket";
    return "not a file";
}
} // namespace

juce::String SettingsPath::check()
{
    const auto name = path.getFullPathName();
    struct stat entry {};
    // Nothing there yet (the first save creates the file), or a folder that cannot be entered
    // (the framework reads nothing there and its save fails).
    if (lstat (name.toRawUTF8(), &entry) != 0 || S_ISREG (entry.st_mode))
    {
        usable = true;
        return {};
    }

    if (! S_ISLNK (entry.st_mode))
        return notAFile (kindOf (entry.st_mode));

    struct stat target {};
    // A link to nothing (or to itself) is not read, and the save replaces it.
    if (stat (name.toRawUTF8(), &target) != 0 || S_ISREG (target.st_mode))
    {
        usable = true;
        return {};
    }
    return linkLeadsTo (kindOf (target.st_mode), path.deleteFile());
}

juce::String SettingsPath::checkReadable()
{
    if (! mayBeUsed())
        return {};

    // Read through to the end: a disk can fail in the middle of a file as well as at its start.
    const auto name = path.getFullPathName();
    const int fd = open (name.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0)
    {
        error = readThrough (fd, [] (const char*, size_t) { return true; });
        close (fd);
    }

    // Nothing there (or no folder yet) is a first start, and a link that leads nowhere holds
    // no settings: neither is a file out of reach.
    if (error == 0 || error == ENOENT || error == ENOTDIR || error == ELOOP)
        return {};
    unreadable = true;
    return ProjectInfo::messagePrefix + ("\"" + name + "\" cannot be read (" + juce::String (std::strerror (error))
           + "); the settings start from their defaults and are not saved over it");
}

