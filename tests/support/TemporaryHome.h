#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace testing_support
{
// A folder name in the temporary folder that no other test process running at the same
// time picks too.
inline juce::File uniqueTemporaryFolder (const juce::String& prefix)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile (prefix + "-" + juce::Uuid().toString());
}

// Points HOME at a fresh empty folder for the lifetime of the object, so that the per-user
// preferences file of whatever is built meanwhile lives there and nowhere else.
class TemporaryHome
{
public:
    TemporaryHome()
        : folder (uniqueTemporaryFolder ("serovin-home")),
          previous (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }

    const juce::File& path() const noexcept { return folder; }

    // Where the screen keeps its preferences under this HOME.
    juce::File preferencesFolder() const { return folder.getChildFile (".Tessel Serovin iOS"); }
    juce::File preferencesFile() const { return preferencesFolder().getChildFile ("Tessel Serovin iOS.settings"); }

private:
    juce::File folder;
    juce::String previous;

    JUCE_DECLARE_NON_COPYABLE (TemporaryHome)
};
} // namespace testing_support
