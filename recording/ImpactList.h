#pragma once

#include "recording/PendingFile.h"

#include <juce_core/juce_core.h>

// The impact timeline as CSV, one line per impact, in a file that appears under its name
// only once committed.
class ImpactList
{
public:
    explicit ImpactList (const juce::File& target);

    bool openedOk() const { return stream.openedOk(); }
    void add (long long sample, double rate, int note, double decaySeconds);
    bool flush();
    bool commit() { return pending.commit(); }

private:
    PendingFile pending;
    juce::FileOutputStream stream;
};
