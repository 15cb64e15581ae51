#pragma once

#include "recording/PendingFile.h"

#include <juce_core/juce_core.h>

#include <string>

// The impact timeline as CSV, one line per impact, in a file that appears under its name
// only once committed.
class ImpactList
{
public:
    explicit ImpactList (const juce::File& target);

    bool openedOk() const { return pending.isOpen(); }
    const juce::String& getError() const noexcept { return pending.getError(); }
    void add (long long sample, double rate, int note, double decaySeconds);

    // Writes what is left and flushes the file to disk; false with a message naming the
    // file and the cause.
    bool finish();
    PendingFile& output() noexcept { return pending; }

private:
    PendingFile pending;
    std::string buffered;
};
