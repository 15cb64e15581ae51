#pragma once

#include "options/OptionTable.h"
#include "recording/OfflineSession.h"
#include "recording/RecordingFormat.h"

#include <juce_core/juce_core.h>

// A recording to make: the session, the file and its format, and the impact list beside it.
struct RecordingRequest
{
    SessionPlan plan;
    juce::File output;
    const RecordingFormat* format = nullptr;
    int bits = 0;          // 0: the format's default depth
    double quality = -1.0; // lossy formats: 0 to 10; < 0: the default
    juce::File impacts;    // also write the impact timeline as CSV, when set

    // "Warm light, 10 minutes": the sound and how long the recording lasts.
    juce::String title() const;
    // The tessel-render options that make this file again (all but the file names).
    juce::String commandLine() const;

    // How the render runs and what the file holds, as tessel-render's command line gives them
    // after the session's own options; the files are its own.
    static const OptionTable<RecordingRequest>& options();
};
