#include "engine/PendingFile.h"

#include <atomic>
#include <unistd.h>

namespace
{
// Two recordings of one process may run at once (the window saves while a test renders).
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
