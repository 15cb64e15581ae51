#include "recording/PendingFile.h"

#include "platform/posix/PathWalk.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The part-files of this process, where a signal handler can reach them: it may only touch
// plain memory and make system calls, so each is a folder descriptor and a name in a slot.
constexpr int slotCount = 16;

struct Slot
{
    std::atomic<bool> taken { false };
    std::atomic<int> folder { -1 };
    char name[NAME_MAX + 1] {};
};

Slot slots[slotCount];

int claimSlot (int folder, const std::string& name) noexcept
{
    for (int i = 0; i < slotCount; ++i)
    {
        bool expected = false;
        if (slots[i].taken.compare_exchange_strong (expected, true))
        {
            std::memcpy (slots[i].name, name.c_str(), name.size() + 1);
            slots[i].folder.store (folder);
            return i;
        }
    }
    // More part-files at once than slots: the others are still removed on any other ending.
    return -1;
}

void releaseSlot (int i) noexcept
{
    if (i < 0)
        return;
    slots[i].folder.store (-1);
    slots[i].taken.store (false);
}

extern "C" void removePartFiles (int signal)
{
    for (auto& s : slots)
    {
        const int folder = s.folder.load();
        if (folder >= 0)
            unlinkat (folder, s.name, 0);
    }
    _exit (128 + signal);
}

const char partMarker[] = ".part-";
constexpr size_t randomDigits = 16;

unsigned long long randomNumber()
{
    unsigned long long value = 0;
    if (getrandom (&value, sizeof (value), 0) == (ssize_t) sizeof (value))
        return value;
    // No entropy to be had: still unlikely to be guessed, and O_EXCL refuses any planted name.
    static std::atomic<unsigned long long> counter { 0 };
    return ((unsigned long long) getpid() << 40) ^ (unsigned long long) std::time (nullptr) ^ (++counter * 0x9E3779B97F4A7C15ull);
}

// ".NAME.part-PID-RANDOM", no longer than a name may be: hidden, and recognisable as a
// part-file of this program with the process that writes it.
std::string partNameFor (const std::string& name)
{
    char tail[64];
    std::snprintf (tail, sizeof (tail), "%s%d-%016llx", partMarker, (int) getpid(), randomNumber());
    const size_t room = NAME_MAX - 1 - std::strlen (tail);
    return "." + name.substr (0, room) + tail;
}

// The process that wrote a part-file of this program's naming, or 0 for any other name.
pid_t writerOf (const char* entry)
{
    if (entry[0] != '.')
        return 0;
    const char* marker = nullptr;
    for (const char* p = std::strstr (entry, partMarker); p != nullptr; p = std::strstr (p + 1, partMarker))
        marker = p;
    if (marker == nullptr)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol (marker + sizeof (partMarker) - 1, &end, 10);
    if (pid <= 0 || end == marker + sizeof (partMarker) - 1 || *end != '-')
        return 0;
    const char* digits = end + 1;
    if (std::strlen (digits) != randomDigits || std::strspn (digits, "0123456789abcdef") != randomDigits)
        return 0;
    return (pid_t) pid;
}

// Part-files left by renders that were killed outright: their process is gone and nothing
// holds their lock (a process in another PID namespace still does). Only the user's own.
void removeAbandonedParts (int folder)
{
    const int listing = openat (folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* entries = fdopendir (listing);
    if (entries == nullptr)
    {
        close (listing);
        return;
    }
    while (const dirent* e = readdir (entries))
    {
        const pid_t pid = writerOf (e->d_name);
        if (pid <= 0 || pid == getpid() || kill (pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat named {};
        if (fstatat (folder, e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (named.st_mode)
            || named.st_uid != geteuid())
            continue;
        const int part = openat (folder, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (part < 0)
            continue;
        struct stat opened {};
        if (fstat (part, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino
            && flock (part, LOCK_EX | LOCK_NB) == 0)
            unlinkat (folder, e->d_name, 0);
        close (part);
    }
    closedir (entries);
}

juce::String whatItIs (mode_t mode)
{
    switch (mode & S_IFMT)
    {
        case S_IFDIR: return "a folder";
        case S_IFLNK: return "a symbolic link";
        case S_IFCHR: return "a character device";
        case S_IFIFO: return "a named pipe";
        case S_IFBLK: return "a block device";
        case S_IFSOCK: return "a socket";
        default: return "a file";
    }
}

juce::String causeOf (int errorNumber)
{
    return std::strerror (errorNumber);
}
} // namespace

PendingFile::PendingFile (const juce::File& target, const juce::String& seeks) : destination (target)
{
    open (seeks);
}

PendingFile::~PendingFile()
{
    if (fd >= 0)
        close (fd);
    if (! committed)
        discard();
    releaseSlot (slot);
    if (folder >= 0)
        close (folder);
}

namespace
{
enum class Target { refused, inPlace, existingFile, newFile };

// What the walk found, in the folder `holder` (open for reading) where it is an entry.
Target judge (const PathWalk& walk, int holder, struct stat& st, juce::String& cause)
{
    const auto& entry = walk.name();
    const auto refuse = [&cause] (const juce::String& why) {
        cause = why;
        return Target::refused;
    };
    if (walk.kernelLink())
    {
        // /dev/stdout and its like: a pipe or a terminal behind a link that names no file.
        if (fstatat (walk.folder(), entry.c_str(), &st, 0) != 0)
            return refuse (causeOf (errno));
        const auto type = st.st_mode & S_IFMT;
        if (type != S_IFCHR && type != S_IFIFO)
            return refuse ("it is " + whatItIs (st.st_mode) + ", which is left alone");
        return Target::inPlace;
    }

    if (fstatat (holder, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno != ENOENT)
            return refuse (causeOf (errno));
        if (walk.reachedThroughLink())
            return refuse ("it is a symbolic link to nothing");
        return Target::newFile;
    }
    const auto type = st.st_mode & S_IFMT;
    if (type == S_IFCHR || type == S_IFIFO)
        return Target::inPlace;
    if (type == S_IFLNK)
        return refuse ("it changed while it was being opened");
    if (type != S_IFREG)
        return refuse ("it is " + whatItIs (st.st_mode) + ", which is left alone");
    if (faccessat (holder, entry.c_str(), W_OK, AT_EACCESS) != 0)
        return refuse (causeOf (errno));
    if ((st.st_mode & 0222) == 0)
    {
        char mode[8];
        std::snprintf (mode, sizeof (mode), "%04o", (unsigned int) (st.st_mode & 07777));
        return refuse ("it is read-only (mode " + juce::String (mode) + ")");
    }
    return Target::existingFile;
}
} // namespace

juce::String PendingFile::check (const juce::File& target, const juce::String& seeks)
{
    const auto refused = [&target] (const juce::String& cause) { return "cannot write '" + target.getFullPathName() + "': " + cause; };
    const PathWalk walk (target.getFullPathName().toStdString());
    if (! walk.found())
        return refused (walk.refusal());
    const int holder = walk.kernelLink() ? -1 : openat (walk.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (! walk.kernelLink() && holder < 0)
        return refused (causeOf (errno));
    struct stat st {};
    juce::String cause;
    const auto found = judge (walk, holder, st, cause);
    if (holder >= 0)
        close (holder);
    if (found == Target::refused)
        return refused (cause);
    if (found == Target::inPlace && S_ISFIFO (st.st_mode) && seeks.isNotEmpty())
        return refused ("it is a named pipe, which takes only a stream, and " + seeks);
    return {};
}

void PendingFile::open (const juce::String& seeks)
{
    const PathWalk walk (destination.getFullPathName().toStdString());
    if (! walk.found())
        return fail (walk.refusal());
    name = walk.name();

    if (! walk.kernelLink())
    {
        folder = openat (walk.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return fail (causeOf (errno));
    }

    struct stat st {};
    juce::String cause;
    switch (judge (walk, folder, st, cause))
    {
        case Target::refused: return fail (cause);
        case Target::inPlace:
            if (walk.kernelLink())
                return openInPlace (walk.folder(), name.c_str(), 0, st.st_mode & S_IFMT, seeks);
            return openInPlace (folder, name.c_str(), O_NOFOLLOW, st.st_mode & S_IFMT, seeks);
        case Target::existingFile: existed = true; break;
        case Target::newFile: break;
    }

    removeAbandonedParts (folder);

    for (int tries = 0; fd < 0 && tries < 8; ++tries)
    {
        partName = partNameFor (name);
        fd = openat (folder, partName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
    {
        const int cause = errno;
        partName.clear();
        return fail (causeOf (cause));
    }
    slot = claimSlot (folder, partName);
    // Held until the file is closed, or its process dies: a later render sees it is abandoned.
    flock (fd, LOCK_EX | LOCK_NB);

    // The new file takes the place of the old one, with its permissions (and, made by root
    // for somebody else, its owner).
    if (existed
        && (fchmod (fd, st.st_mode & 0777) != 0 || (geteuid() == 0 && fchown (fd, st.st_uid, st.st_gid) != 0)))
    {
        fail (causeOf (errno));
        close (fd);
        fd = -1;
        discard();
    }
}

void PendingFile::openInPlace (int from, const char* where, int follow, unsigned int type, const juce::String& seeks)
{
    auto onlyStreams = [&] { fail ("it is " + whatItIs (type) + ", which takes only a stream, and " + seeks); };
    // Opening a pipe waits for its reader: one that cannot take this file is refused first.
    if (type == S_IFIFO && seeks.isNotEmpty())
        return onlyStreams();
    fd = openat (from, where, O_WRONLY | O_NOCTTY | O_CLOEXEC | follow);
    if (fd < 0)
        return fail (causeOf (errno));
    struct stat opened {};
    if (fstat (fd, &opened) != 0 || (opened.st_mode & S_IFMT) != type)
    {
        close (fd);
        fd = -1;
        return fail ("it changed while it was being opened");
    }
    direct = true;
    seekable = lseek (fd, 0, SEEK_CUR) >= 0;
    if (! seekable && seeks.isNotEmpty())
    {
        close (fd);
        fd = -1;
        onlyStreams();
    }
}

bool PendingFile::write (const void* data, size_t size) noexcept
{
    if (fd < 0 || writeError != 0)
        return false;
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const ssize_t n = seekable ? pwrite (fd, bytes, size, at) : ::write (fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            failWith (n < 0 ? errno : ENOSPC);
            return false;
        }
        bytes += n;
        size -= (size_t) n;
        at += n;
        end = std::max (end, at);
    }
    return true;
}

bool PendingFile::seek (juce::int64 position) noexcept
{
    if (position == at)
        return true;
    if (! seekable || position < 0)
    {
        failWith (ESPIPE);
        return false;
    }
    at = position;
    return true;
}

juce::int64 PendingFile::read (void* data, size_t size) noexcept
{
    if (fd < 0 || ! seekable)
        return -1;
    const ssize_t n = pread (fd, data, size, at);
    if (n > 0)
        at += n;
    return n;
}

bool PendingFile::finish()
{
    if (fd < 0)
    {
        if (error.isEmpty())
            fail ("it was not opened");
        return false;
    }
    if (writeError == 0 && ! direct && fsync (fd) != 0)
        failWith (errno);
    if (close (fd) != 0)
        failWith (errno);
    fd = -1;
    finished = true;
    if (writeError != 0)
        error = "writing '" + destination.getFullPathName() + "' failed: " + causeOf (writeError);
    return writeError == 0;
}

bool PendingFile::replace (juce::String& message)
{
    // A device or a pipe was written in place.
    if (direct)
        return true;
    auto cannot = [&] (const juce::String& cause) {
        message = "cannot replace '" + destination.getFullPathName() + "': " + cause;
        return false;
    };
    struct stat st {};
    const bool present = fstatat (folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (! present && errno != ENOENT)
        return cannot (causeOf (errno));
    if (present && ! S_ISREG (st.st_mode))
        return cannot ("it has become " + whatItIs (st.st_mode) + " while the file was being written");

    // An exchange keeps the old file under the part-file's name until every target of the
    // render is in place, so that a later failure can put it back.
    const unsigned int how = present ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (renameat2 (folder, partName.c_str(), folder, name.c_str(), how) == 0)
    {
        committed = true;
        exchanged = present;
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return cannot (causeOf (errno));
    // A file system that cannot exchange: a plain rename, which cannot be undone.
    if (renameat (folder, partName.c_str(), folder, name.c_str()) != 0)
        return cannot (causeOf (errno));
    committed = true;
    partName.clear();
    return true;
}

void PendingFile::undo()
{
    if (! committed || partName.empty())
        return;
    if (exchanged)
        renameat2 (folder, partName.c_str(), folder, name.c_str(), RENAME_EXCHANGE);
    else
        unlinkat (folder, name.c_str(), 0);
    committed = exchanged = false;
}

void PendingFile::discard() noexcept
{
    if (folder >= 0 && ! partName.empty())
        unlinkat (folder, partName.c_str(), 0);
    partName.clear();
}

bool PendingFile::commit (std::initializer_list<PendingFile*> files, juce::String& error)
{
    if (! allFinished (files, error))
        return false;

    sigset_t interrupting, previous;
    sigemptyset (&interrupting);
    for (int s : { SIGINT, SIGTERM, SIGHUP })
        sigaddset (&interrupting, s);
    pthread_sigmask (SIG_BLOCK, &interrupting, &previous);

    const bool ok = replaceAll (files, error);
    for (auto* f : files)
        if (ok && f != nullptr && ! f->direct)
        {
            // The part-file's name now holds the old file, or nothing.
            f->discard();
            fsync (f->folder);
        }

    pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    return ok;
}

void PendingFile::removeOnSignals()
{
    struct sigaction action {};
    action.sa_handler = removePartFiles;
    sigemptyset (&action.sa_mask);
    for (int s : { SIGINT, SIGTERM, SIGHUP })
        sigaddset (&action.sa_mask, s);
    for (int s : { SIGINT, SIGTERM, SIGHUP })
    {
        // A signal ignored on the way in stays ignored: nohup, or a shell's background job.
        struct sigaction was {};
        if (sigaction (s, nullptr, &was) == 0 && was.sa_handler != SIG_IGN)
            sigaction (s, &action, nullptr);
    }
    std::signal (SIGPIPE, SIG_IGN);
}
