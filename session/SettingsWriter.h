#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Writes the preferences file so that a save either takes the file's place whole or leaves
// the old file as it was (platform/WholeFile.h). The framework's own save counts a short write
// (a full disk) as success and renames the cut file over the good one; here every write and
// the close are checked and the data reaches the disk before the new file takes the old one's
// place. The bytes are those the framework writes, so either can read what the other wrote.
//
// Several windows of one user may share the file (their launch locks in different runtime
// folders). Each writes under a lock beside the file ("<name>.lock"), and only the keys it
// changed: it reads the file as the other windows left it and puts its own changes in.
class SettingsWriter
{
public:
    // Empty when `values` now lie in `target`; otherwise the cause, for a message. A failed
    // save leaves nothing of its own behind.
    static juce::String write (const juce::File& target, const juce::StringPairArray& values);

    // Under the lock: the file's values with the keys in `changed` taken from `current`; a
    // file that is missing, empty or not a settings file gets all of `current`. Empty on
    // success, else the cause; the file is then as it was.
    static juce::String update (const juce::File& target, const juce::StringPairArray& current, const juce::StringArray& changed);

    // What the file holds as the framework reads it; `readable` false when something is there
    // that the framework cannot read as settings (an empty file holds none, and is readable).
    static juce::StringPairArray read (const juce::File& target, bool& readable);

    // The lock beside the settings file.
    static juce::File lockFileFor (const juce::File& target);

    // The document the framework writes for these values.
    static juce::MemoryBlock document (const juce::StringPairArray& values);
};
