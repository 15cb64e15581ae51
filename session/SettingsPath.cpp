#include "session/SettingsPath.h"

#include "session/SettingsWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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
// The garbled file's bytes under a new name beside it, with its permissions: the same file
// when the file system allows, else a copy. 0, or the cause.
int keptAside (const juce::File& file, const juce::File& aside)
{
    const auto from = file.getFullPathName();
    const auto to = aside.getFullPathName();
    if (linkat (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno == EEXIST)
        return EEXIST;

    const int in = open (from.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (in < 0 || fstat (in, &st) != 0)
    {
        const int error = errno;
        if (in >= 0)
            close (in);
        return error;
    }
    const int out = open (to.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    int error = out < 0 ? errno : 0;
    char chunk[65536];
    while (error == 0)
    {
        const auto got = read (in, chunk, sizeof (chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0)
            break;
        for (ssize_t done = 0; error == 0 && done < got;)
        {
            const auto put = write (out, chunk + done, (size_t) (got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                error = put < 0 ? errno : ENOSPC;
            else
                done += put;
        }
    }
    if (out >= 0)
    {
        if (fsync (out) != 0 && error == 0)
            error = errno;
        if (close (out) != 0 && error == 0)
            error = errno;
    }
    close (in);
    if (error != 0 && out >= 0)
        unlink (to.toRawUTF8());
    return error;
}
} // namespace

SettingsPath::SettingsPath (juce::File settingsFile) : path (std::move (settingsFile)) {}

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

    juce::String message;
    if (S_ISLNK (entry.st_mode))
    {
        struct stat target {};
        // A link to nothing (or to itself) is not read, and the save replaces it.
        if (stat (name.toRawUTF8(), &target) != 0 || S_ISREG (target.st_mode))
        {
            usable = true;
            return {};
        }
        usable = path.deleteFile();
        message = "\"" + name + "\" is a link to " + kindOf (target.st_mode) + ", not to a settings file; "
                  + (usable ? "the link is removed and the settings start from their defaults"
                            : "the settings start from their defaults and are not saved");
    }
    else
    {
        usable = false;
        message = "\"" + name + "\" is " + kindOf (entry.st_mode)
                  + ", not a settings file; the settings start from their defaults and are not saved";
    }

    if (std::exchange (reported, true))
        return {};
    return ProjectInfo::messagePrefix + message;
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
        char chunk[65536];
        for (;;)
        {
            const auto got = read (fd, chunk, sizeof (chunk));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                error = errno;
            if (got <= 0)
                break;
        }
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

juce::String SettingsPath::keepGarbledAside()
{
    if (! mayBeUsed())
        return {};
    bool readable = true;
    SettingsWriter::read (path, readable);
    if (readable)
        return {};
    garbled = true;

    const auto name = path.getFullPathName();
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    juce::File aside;
    int error = EEXIST;
    for (int n = 1; n < 100 && error == EEXIST; ++n)
    {
        aside = path.getSiblingFile (path.getFileName() + ".garbled-" + stamp + (n > 1 ? "-" + juce::String (n) : juce::String()));
        error = keptAside (path, aside);
    }
    if (error != 0)
    {
        // Not saved over: it may be all there is of the user's settings.
        unreadable = true;
        return ProjectInfo::messagePrefix + ("\"" + name + "\" holds no settings that can be read and could not be kept aside ("
               + juce::String (std::strerror (error)) + "); the settings start from their defaults and are not saved over it");
    }
    return ProjectInfo::messagePrefix + ("\"" + name + "\" holds no settings that can be read; it is kept as \""
           + aside.getFullPathName() + "\" and the settings start from their defaults");
}

void SettingsPath::remember (const juce::StringPairArray& onDisk, const juce::StringPairArray& taken)
{
    // Without a file the window's values are the defaults, which another window's file may
    // hold otherwise by now; a file that lacks a key, or holds nonsense, gets the window's.
    known = path.exists() ? onDisk : taken;
}

bool SettingsPath::save (const juce::StringPairArray& values, juce::String& message)
{
    SettingsWriter::removeAbandoned (path);

    juce::StringArray changed;
    for (const auto& key : values.getAllKeys())
        if (! known.containsKey (key) || known[key] != values[key])
            changed.add (key);
    // With nothing changed, only a window's first save writes, and only where there is no file.
    if (changed.isEmpty() && (written || path.exists()))
        return true;

    const auto failure = SettingsWriter::update (path, values, changed);
    if (failure.isNotEmpty() && failure != std::exchange (saveFailure, failure))
        message = ProjectInfo::messagePrefix + ("\"" + path.getFullPathName() + "\" could not be saved (" + failure
                  + "); the file keeps what it held, and the next change tries again");
    if (failure.isNotEmpty())
        return false;
    for (const auto& key : changed)
        known.set (key, values[key]);
    written = true;
    return true;
}
