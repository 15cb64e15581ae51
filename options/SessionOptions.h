#pragma once

#include "engine/SessionChoices.h"
#include "options/OptionTable.h"

#include <juce_core/juce_core.h>

// A session's choices as a command line gives them, with the names, values and checks every
// program of the project accepts: --sound NAME|0..2, --minutes 10|20|30|0 and --volume,
// --reverb, --delay 0..100. A program reads its own options around them with `take`.
struct SessionOptions
{
    using Setting = SessionSetting;
    using Outcome = OptionOutcome;

    int sound = 0;
    int minutes = defaultMinutes;
    double volume = defaultPercent (SessionSetting::volume); // as the screen's sliders show them
    double reverb = defaultPercent (SessionSetting::reverb);
    double delay = defaultPercent (SessionSetting::delay);

    // Looks at args[index]. A session option is read with its value into these fields: index
    // is left on the value and `setting` (when given) says which field changed; a missing or
    // bad value fails with a message that names the option and what it accepts, and leaves
    // the fields as they were. Anything else is not mine and changes nothing.
    Outcome take (const juce::StringArray& args, int& index, juce::String& error, Setting* setting = nullptr);

    // The help lines of the options, in the layout of a program's usage text.
    static juce::String usage();
    // " --sound still-water --minutes 10 ...": the options that give these choices again.
    juce::String repeat() const;

    static const OptionTable<SessionOptions, Setting>& options();
};
