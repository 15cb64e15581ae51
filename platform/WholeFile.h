#pragma once

#include <juce_core/juce_core.h>

// Puts `bytes` in `target`'s place whole, or leaves the old file as it was: a new file is made
// beside it under a name no one can have prepared (created exclusively, never through a link),
// every write and the close are checked, the data reaches the disk, and only then does it
// take the old file's place, keeping its permissions. Empty when done; otherwise the cause.
// What a killed save left is named as the framework names its temporary files
// ("<name>_temp<hex>.<suffix>"), so that it is cleared the same way.
juce::String replaceWholeFile (const juce::File& target, const juce::MemoryBlock& bytes);
