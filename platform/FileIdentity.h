#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// What a name leads to on its disk: two names with the same identity are one file. Windows
// has no inode numbers in stat, so each system asks in its own way.
struct FileIdentity
{
    uint64_t device = 0, node = 0;
    // The name leads to a folder (the framework's File::isDirectory takes a socket for one).
    bool folder = false;

    bool operator== (const FileIdentity& o) const noexcept { return device == o.device && node == o.node; }

    // False when the name leads to nothing that can be asked.
    static bool of (const juce::File& file, FileIdentity& identity);
    static bool ofStandardOutput (FileIdentity& identity);
};
