#include "engine/PendingFile.h"

#include <atomic>
#include <unistd.h>

namespace
{
// Two files of one process may wait beside the same target (a recording saved again while
// the first is still being written); each has a name of its own.
std::atomic<int> pendingCount { 0 };
} // namespace

PendingFile::PendingFile (const juce::File& target)
    : destination (target),
      temporary (target.getSiblingFile ("." + target.getFileName() + ".part-" + juce::String ((int) getpid())
                                        + "-" + juce::String (pendingCount.fetch_add (1))))
{
    temporary.deleteFile();
}

PendingFile::~PendingFile()
{
    if (! committed)
        temporary.deleteFile();
}

bool PendingFile::commit()
{
    committed = temporary.moveFileTo (destination);
    return committed;
}
