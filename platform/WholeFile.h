#pragma once

#include <juce_core/juce_core.h>

// Puts `bytes` in `target`'s place whole, or leaves the old file as it was: a new file is made
// beside it under a name no one can have prepared (created exclusively, never through a link),
// every write and the close are checked, the data reaches the disk, and only then does it
// take the old file's place, keeping its permissions. Empty when done; otherwise the cause.
// On POSIX systems the new file is "<name>.<process id>.<random>.tmp", locked by its writer
// while it exists, so that another process sharing the file takes it for a leftover only once
// its writer is gone.
juce::String replaceWholeFile (const juce::File& target, const juce::MemoryBlock& bytes);

// Removes what saves of `target` cut short left beside it (a killed process), and nothing
// else: not another process's file being written, not a link, not another user's file. The
// framework's own temporary names ("<name>_temp<hex>.<suffix>") count as left over too.
void removeAbandonedReplacements (const juce::File& target);

// An exclusive lock on the file `lockFile` (made when missing, private to the user), shared by
// every process that takes it: waited for at most `patienceMs`, held while the object lives.
class FileLock
{
public:
    FileLock (const juce::File& lockFile, int patienceMs);
    ~FileLock();

    bool held() const noexcept { return locked; }
    // Why it is not held, for a message.
    const juce::String& cause() const noexcept { return why; }

private:
    intptr_t handle = -1;
    bool locked = false;
    juce::String why;

    JUCE_DECLARE_NON_COPYABLE (FileLock)
};

// Keeps `file`'s bytes under the new name `copy` beside it, with its permissions: the same file
// where the file system allows. `nameTaken` when something has that name already.
enum class KeptCopy { done, nameTaken, failed };
KeptCopy keepCopy (const juce::File& file, const juce::File& copy, juce::String& cause);
