#pragma once

#include <juce_core/juce_core.h>

// A session's choices as a command line gives them, with the names, values and checks every
// program of the project accepts: --sound NAME|0..2, --minutes 10|20|30|0 and --volume,
// --reverb, --delay 0..100. A program reads its own options around them with `take`.
struct SessionOptions
{
    enum class Setting { sound, minutes, volume, reverb, delay };
    enum class Outcome { notMine, taken, failed };

    int sound = 0;
    int minutes = 10;
    double volume = 50.0; // the amounts in percent, as the screen's sliders show them
    double reverb = 60.0;
    double delay = 18.0;

    // Looks at args[index]. A session option is read with its value into these fields: index
    // is left on the value and `setting` (when given) says which field changed; a missing or
    // bad value fails with a message that names the option and what it accepts, and leaves
    // the fields as they were. Anything else is not mine and changes nothing.
    Outcome take (const juce::StringArray& args, int& index, juce::String& error, Setting* setting = nullptr);

    // The help lines of the five options, in the layout of a program's usage text.
    static juce::String usage();

    // The readers and messages the options use, for a program's own options to match them.
    static bool parseNumber (const juce::String& text, double& value);
    static bool parseWhole (const juce::String& text, int& value);
    static juce::String needsValue (const juce::String& name);
    static juce::String notAccepted (const juce::String& name, const juce::String& value, const juce::String& accepts);
};
