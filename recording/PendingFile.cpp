#include "recording/PendingFile.h"

#include <unistd.h>

PendingFile::PendingFile (const juce::File& target)
    : destination (target),
      temporary (target.getSiblingFile ("." + target.getFileName() + ".part-" + juce::String ((int) getpid())))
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
