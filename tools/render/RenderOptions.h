#pragma once

#include <juce_core/juce_core.h>

// What `tessel-render` was asked to do, as parsed from its command line.
struct RenderOptions
{
    int sound = 0;
    int minutes = 10;
    double volume = 50.0;
    double reverb = 60.0;
    double delay = 18.0;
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
