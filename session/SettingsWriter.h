#pragma once

#include <juce_core/juce_core.h>

// Writes the preferences file so that a save either takes the file's place whole or leaves
// the old file as it was. The framework's own save counts a short write (a full disk) as
// success and renames the cut file over the good one; here the new file is made beside the
// old one under a name no one can have prepared (created exclusively, never through a link),
// every write and the close are checked, the data reaches the disk, and only then is it
// renamed over the old file. The bytes are those the framework writes, so either can read
// what the other wrote.
class SettingsWriter
{
public:
    // Empty when `values` now lie in `target`; otherwise the cause, for a message. A failed
    // save leaves nothing of its own behind.
    static juce::String write (const juce::File& target, const juce::StringPairArray& values);

    // The document the framework writes for these values.
    static juce::MemoryBlock document (const juce::StringPairArray& values);
};
