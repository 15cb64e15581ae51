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

    // Once, as the settings are loaded: a file that holds something the framework cannot read
    // as settings (cut short, overwritten, not XML) is kept beside it as
    // "<name>.garbled-<date>-<time>" before anything replaces it, and the settings start from
    // their defaults; the message for stderr names both. A file that cannot be kept aside is
    // not saved over in this run. Empty when the file is readable, empty or missing.
    juce::String keepGarbledAside();

    // Whether the framework may read the file: it may be used and is not garbled.
    bool mayBeRead() const noexcept { return mayBeUsed() && ! garbled; }

    // What the file held (`onDisk`) and the values the window took from it (`taken`: limited,
    // and defaults for what was missing). A save writes only the keys whose values differ from
    // what the window knows the file to hold, so that what another window changed meanwhile
    // stays: a key the window changed, or one that the file lacked or whose stored text the
    // window replaced on loading. Where there was no file at all, the defaults count as known.
    void remember (const juce::StringPairArray& onDisk, const juce::StringPairArray& taken);

    // Writes the keys that changed into the file as it is now (all of them where there is no
    // file, which the window's first save makes even when nothing changed), or leaves the file
    // as it was and returns false. First removes what saves cut short left in the folder. A
    // failure's message for stderr is given once for each cause, until a save works again.
    bool save (const juce::StringPairArray& values, juce::String& message);

private:
    // The messages of `check`, each given once: a link that leads to `target` (a kind of entry)
    // and that has been removed or not, and an entry of `kind` where the file should be.
    juce::String linkLeadsTo (const juce::String& target, bool removed);
    juce::String notAFile (const juce::String& kind);
    juce::String reportOnce (const juce::String& message);

    juce::File path;
    bool usable = true;
    bool unreadable = false;
    bool garbled = false;
    bool reported = false;
    bool written = false;
    juce::String saveFailure;
    juce::StringPairArray known;
};
