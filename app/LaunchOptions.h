#pragma once

#include "options/SessionOptions.h"

#include <juce_core/juce_core.h>

#include <vector>

class SerovinView;

// What the application is asked on its command line: the session's choices (the options every
// program of the project reads) and the start and stop commands, kept in the order given, so
// that a running instance carries them out as the user listed them.
struct LaunchOptions
{
    enum class Step { choose, start, stop };

    struct Action
    {
        Step step;
        double value; // the sound's index, the minutes or the amount in percent; unused by start and stop
        SessionSetting setting = SessionSetting::sound; // what `choose` sets
    };

    std::vector<Action> actions;
    bool help = false;
    bool version = false;

    // Parses the arguments (without the program's name); on a bad one returns false with a
    // message that names the option and what it accepts.
    static bool parse (const juce::StringArray& args, LaunchOptions& out, juce::String& error);

    // The --help text, for the program invoked as `programName`.
    static juce::String usage (const juce::String& programName);
    static juce::String versionText();

    // Carries the actions out on the screen in order, exactly as the matching clicks would be:
    // each choice moves its control and is saved; --start is Play on the media keys (it never
    // restarts a session that plays or fades), --stop is the Stop button.
    void applyTo (SerovinView& view) const;
};
