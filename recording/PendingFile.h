#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>

// A file written beside its target and put in its place only when finished, so that a
// failed, cancelled or interrupted save never leaves a half-written file under the name
// asked for, and never writes anywhere but where it was asked to.
//
// The new file is made in the target's folder under a name nobody can guess
// (".NAME.part-PID-RANDOM"), with O_EXCL and O_NOFOLLOW, and everything goes through its
// descriptor: nothing is opened again by name, so a link planted in a shared folder leads
// nowhere. A target that is a symbolic link to a file replaces the file it points to and
// keeps the link. The path is walked one name at a time (platform/posix/PathWalk.h): a link on
// the way that another user made in a shared (sticky, world-writable) folder refuses the
// target, wherever in the path or in a link's target it lies. A character device or a named pipe is written
// in place, as it comes. A file the user could not open for writing is refused, as cp would;
// root is refused a file without any write permission too, which is somebody's way of saying
// "keep".
//
// Every write, the flush to disk and the close are checked; the first failure is kept with
// its cause, and finish() reports it with the file's name.
class PendingFile
{
public:
    // A writer that goes back over what it wrote says why (seeks); a target that only takes
    // a stream is then refused with that reason, before it is opened.
    explicit PendingFile (const juce::File& target, const juce::String& seeks = {});
    ~PendingFile(); // removes the part-file unless committed

#if defined(_WIN32)
    bool isOpen() const noexcept { return handle != nullptr; }
#else
    bool isOpen() const noexcept { return fd >= 0; }
#endif
    const juce::String& getError() const noexcept { return error; }
    const juce::File& target() const noexcept { return destination; }

    // A device or a named pipe: written where it is, with nothing to commit or undo.
    bool inPlace() const noexcept { return direct; }

    // At the current position; false once anything has failed.
    bool write (const void* data, size_t size) noexcept;
    bool seek (juce::int64 position) noexcept;
    juce::int64 read (void* data, size_t size) noexcept;
    juce::int64 position() const noexcept { return at; }
    juce::int64 length() const noexcept { return end; }
    bool failed() const noexcept { return writeError != 0; }

    // What opening the target would refuse, without making anything or opening a pipe:
    // empty when it may be written. For a save that should fail before its work, not after.
    static juce::String check (const juce::File& target, const juce::String& seeks = {});

    // Flushes what was written to the disk and closes it; false with a message naming the
    // file and the cause (the first failed write, the flush or the close).
    bool finish();

    // Puts every finished file in its target's place, all or none: when one cannot be, the
    // targets already replaced get their old files back and every part-file goes. The
    // signals that interrupt a render wait until this is over. Null entries are skipped.
    static bool commit (std::initializer_list<PendingFile*> files, juce::String& error);

    // From now on SIGINT, SIGTERM and SIGHUP remove every part-file of the process and exit
    // with 128 + the signal; a reader that goes away becomes a failed write, not a SIGPIPE.
    // On Windows, Ctrl+C and Ctrl+Break (130) and the console's closing or the session's end
    // (129) do the same.
    static void removeOnSignals();

private:
    void open (const juce::String& seeks);
    void fail (const juce::String& cause) { error = "cannot write '" + destination.getFullPathName() + "': " + cause; }
    void failWith (int errorNumber) noexcept
    {
        if (writeError == 0)
            writeError = errorNumber;
    }
    // Every file of a commit finished without a failure; else `error` says which did not.
    static bool allFinished (std::initializer_list<PendingFile*> files, juce::String& error)
    {
        for (auto* f : files)
            if (f != nullptr && (! f->finished || f->writeError != 0))
            {
                error = f->error.isNotEmpty() ? f->error : "'" + f->destination.getFullPathName() + "' was not finished";
                return false;
            }
        return true;
    }
    // Puts each file in its target's place in turn; at the first that cannot be, every target
    // already replaced gets its old file back.
    static bool replaceAll (std::initializer_list<PendingFile*> files, juce::String& error)
    {
        for (auto* f : files)
            if (f != nullptr && ! f->replace (error))
            {
                for (auto* g : files)
                    if (g != nullptr)
                        g->undo();
                return false;
            }
        return true;
    }
    bool replace (juce::String& message);
    void undo();
    void discard() noexcept;

    juce::File destination;
#if defined(_WIN32)
    // The Windows room (platform/windows/PendingFile.cpp): full paths, and the part-file's
    // handle, written through to the disk.
    std::wstring targetPath, partPath, keptPath;
    void* handle = nullptr;
    int slot = -1;
#else
    void openInPlace (int from, const char* where, int follow, unsigned int type, const juce::String& seeks);

    std::string name, partName; // in the folder
    int folder = -1, fd = -1, slot = -1;
#endif
    bool direct = false, seekable = true, finished = false, committed = false;
    bool existed = false, exchanged = false;
    juce::int64 at = 0, end = 0;
    int writeError = 0;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (PendingFile)
};
