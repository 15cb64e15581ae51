#include "session/SettingsWriter.h"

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

// How long a save waits for another window's save to finish before it gives up for now.
constexpr int lockPatienceMs = 1000;
} // namespace

juce::MemoryBlock SettingsWriter::document (const juce::StringPairArray& values)
{
    juce::XmlElement doc ("PROPERTIES");
    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", values.getAllKeys()[i]);
        // As the framework does: a value that reads as XML is stored as an element.
        if (auto element = juce::parseXML (values.getAllValues()[i]))
            e->addChildElement (element.release());
        else
            e->setAttribute ("val", values.getAllValues()[i]);
    }

    juce::MemoryOutputStream out;
    doc.writeTo (out, {});
    return out.getMemoryBlock();
}

juce::File SettingsWriter::lockFileFor (const juce::File& target)
{
    return target.getSiblingFile (target.getFileName() + ".lock");
}

juce::StringPairArray SettingsWriter::read (const juce::File& target, bool& readable)
{
    readable = true;
    if (! target.existsAsFile() || target.loadFileAsString().trim().isEmpty())
        return {};
    juce::PropertiesFile::Options options;
    options.doNotSave = true;
    juce::PropertiesFile file (target, options);
    readable = file.isValidFile();
    return readable ? file.getAllProperties() : juce::StringPairArray();
}

juce::String SettingsWriter::write (const juce::File& target, const juce::StringPairArray& values)
{
    const auto folder = target.getParentDirectory();
    if (folder.existsAsFile())
        return "\"" + folder.getFullPathName() + "\" is a file, not a folder";
    if (const auto made = folder.createDirectory(); made.failed() && ! folder.isDirectory())
        return made.getErrorMessage();

    const auto bytes = document (values);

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
    // also to a window in another PID namespace.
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

juce::String SettingsWriter::update (const juce::File& target, const juce::StringPairArray& current, const juce::StringArray& changed)
{
    const auto folder = target.getParentDirectory();
    if (folder.existsAsFile())
        return "\"" + folder.getFullPathName() + "\" is a file, not a folder";
    // Another window may make the folder at the same moment.
    if (const auto made = folder.createDirectory(); made.failed() && ! folder.isDirectory())
        return made.getErrorMessage();

    const int lock = open (lockFileFor (target).getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0)
        return causeOf (errno);
    bool locked = flock (lock, LOCK_EX | LOCK_NB) == 0;
    for (int waited = 0; ! locked && waited < lockPatienceMs; waited += 10)
    {
        juce::Thread::sleep (10);
        locked = flock (lock, LOCK_EX | LOCK_NB) == 0;
    }
    if (! locked)
    {
        close (lock);
        return "another window kept them locked for more than a second";
    }

    bool readable = true;
    const auto onDisk = read (target, readable);
    juce::String failure;
    if (! readable || onDisk.size() == 0)
        failure = write (target, current);
    else
    {
        auto merged = onDisk;
        bool differs = false;
        for (const auto& key : changed)
        {
            differs = differs || ! onDisk.containsKey (key) || onDisk[key] != current[key];
            merged.set (key, current[key]);
        }
        if (differs)
            failure = write (target, merged);
    }
    close (lock);
    return failure;
}

void SettingsWriter::removeAbandoned (const juce::File& target)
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
