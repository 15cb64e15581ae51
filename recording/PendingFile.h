#pragma once

#include <juce_core/juce_core.h>

// A file written beside its target and renamed over it at the end, so that a failed,
// cancelled or interrupted recording never leaves a half-written file under the name
// asked for.
class PendingFile
{
public:
    explicit PendingFile (const juce::File& target);
    ~PendingFile();

    const juce::File& file() const noexcept { return temporary; }
    const juce::File& target() const noexcept { return destination; }

    bool commit();

private:
    juce::File destination, temporary;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (PendingFile)
};
