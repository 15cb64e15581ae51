#pragma once

#include <juce_core/juce_core.h>

// What lies at the preferences file's path, judged before the framework opens or replaces it.
// Opening a named pipe for reading waits for a writer forever, and a save renames its new file
// over whatever has the name; so only a regular file (or nothing yet) is read and replaced.
// A symbolic link is the program's own name pointing elsewhere: it is read only when it leads
// to a regular file, and otherwise removed, never what it points to.
class SettingsPath
{
public:
    SettingsPath() = default;
    explicit SettingsPath (juce::File settingsFile);

    const juce::File& file() const noexcept { return path; }

    // Checks the path; empty when the framework may read and save it. Otherwise the message
    // for stderr, once: the path is then left alone (`mayBeUsed` false) or, for a link that
    // does not lead to a settings file, the link has been removed.
    juce::String check();

    bool mayBeUsed() const noexcept { return usable && ! unreadable; }

    // Once, as the settings are loaded: a file that is there but cannot be read (its
    // permissions, a failing disk) still holds the user's settings. It is never saved over in
    // this run; the message for stderr says so. Empty when the file can be read or is missing.
    juce::String checkReadable();

    // Writes the values over the file, or leaves the file as it was and returns false. A
    // failure's message for stderr is given once for each cause, until a save works again.
    bool save (const juce::StringPairArray& values, juce::String& message);

    // Removes what saves cut short left in the folder. The framework writes each save into
    // "<name>_temp<hex digits>.<suffix>" beside the file (with a number after it when that
    // name is taken), then renames it over the file.
    void removeLeftovers() const;

private:
    juce::File path;
    bool usable = true;
    bool unreadable = false;
    bool reported = false;
    juce::String saveFailure;
};
