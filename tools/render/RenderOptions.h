#pragma once

#include "engine/SessionOptions.h"

#include <juce_core/juce_core.h>

// What `tessel-render` was asked to do, as parsed from its command line: the session's
// choices, and how to render it.
struct RenderOptions : SessionOptions
{
    double seconds = -1.0; // < 0: render until the session ends
    double stopAt = -1.0;  // < 0: never press Stop
    int rate = 48000;
    int block = 512;
    int channels = 2;
    int bits = 32;
    juce::String output;
    juce::String impacts;
    bool help = false;

    // Parses argv; on a bad argument returns false with a message that names the option
    // and what it accepts.
    static bool parse (const juce::StringArray& args, RenderOptions& out, juce::String& error);

    static juce::String usage();
};
