#pragma once

#include "recording/SessionRecorder.h"

#include <juce_core/juce_core.h>

// What `tessel-render` was asked to do, as parsed from its command line: the recording to
// make, and a picture of it when asked for. Parsing checks everything that can be known
// before rendering, so that a bad request fails before any work.
struct RenderOptions
{
    RecordingRequest request;
    juce::File picture;
    bool help = false;

    // Parses argv (file names relative to `folder`); on a bad argument or a combination the
    // format cannot hold, returns false with a message that names the option and what it accepts.
    static bool parse (const juce::StringArray& args, RenderOptions& out, juce::String& error,
                       const juce::File& folder = juce::File::getCurrentWorkingDirectory());

    static juce::String usage();

private:
    // The output as the command line named it, for the messages that quote it.
    juce::String outputName;

    static OptionTable<RenderOptions> ownOptions (const juce::File& folder);
    // The steps of parsing: each argument, then the checks of the whole request.
    bool takeArgument (const juce::StringArray& args, int& index, const OptionTable<RenderOptions>& own, juce::String& error);
    bool chooseOutput (const juce::File& folder, juce::String& error);
    bool chooseFormat (juce::String& error);
    bool checkLength (juce::String& error) const;
};
