#include "session/SettingsPath.h"

#include "platform/WholeFile.h"
#include "session/SettingsWriter.h"

#include <utility>

#include <ProjectInfo.h>

SettingsPath::SettingsPath (juce::File settingsFile) : path (std::move (settingsFile)) {}

juce::String SettingsPath::linkLeadsTo (const juce::String& target, bool removed)
{
    usable = removed;
    return reportOnce ("\"" + path.getFullPathName() + "\" is a link to " + target + ", not to a settings file; "
                       + (removed ? "the link is removed and the settings start from their defaults"
                                  : "the settings start from their defaults and are not saved"));
}

juce::String SettingsPath::notAFile (const juce::String& kind)
{
    usable = false;
    return reportOnce ("\"" + path.getFullPathName() + "\" is " + kind
                       + ", not a settings file; the settings start from their defaults and are not saved");
}

juce::String SettingsPath::reportOnce (const juce::String& message)
{
    if (std::exchange (reported, true))
        return {};
    return ProjectInfo::messagePrefix + message;
}

juce::String SettingsPath::keepGarbledAside()
{
    if (! mayBeUsed())
        return {};
    bool readable = true;
    SettingsWriter::read (path, readable);
    if (readable)
        return {};
    garbled = true;

    const auto name = path.getFullPathName();
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    juce::File aside;
    juce::String cause;
    auto kept = KeptCopy::nameTaken;
    for (int n = 1; n < 100 && kept == KeptCopy::nameTaken; ++n)
    {
        aside = path.getSiblingFile (path.getFileName() + ".garbled-" + stamp + (n > 1 ? "-" + juce::String (n) : juce::String()));
        kept = keepCopy (path, aside, cause);
    }
    if (kept != KeptCopy::done)
    {
        // Not saved over: it may be all there is of the user's settings.
        unreadable = true;
        return ProjectInfo::messagePrefix + ("\"" + name + "\" holds no settings that can be read and could not be kept aside ("
               + (cause.isNotEmpty() ? cause : juce::String ("every name is taken"))
               + "); the settings start from their defaults and are not saved over it");
    }
    return ProjectInfo::messagePrefix + ("\"" + name + "\" holds no settings that can be read; it is kept as \""
           + aside.getFullPathName() + "\" and the settings start from their defaults");
}

void SettingsPath::remember (const juce::StringPairArray& onDisk, const juce::StringPairArray& taken)
{
    // Without a file the window's values are the defaults, which another window's file may
    // hold otherwise by now; a file that lacks a key, or holds nonsense, gets the window's.
    known = path.exists() ? onDisk : taken;
}

bool SettingsPath::save (const juce::StringPairArray& values, juce::String& message)
{
    removeAbandonedReplacements (path);

    juce::StringArray changed;
    for (const auto& key : values.getAllKeys())
        if (! known.containsKey (key) || known[key] != values[key])
            changed.add (key);
    // With nothing changed, only a window's first save writes, and only where there is no file.
    if (changed.isEmpty() && (written || path.exists()))
        return true;

    const auto failure = SettingsWriter::update (path, values, changed);
    if (failure.isNotEmpty() && failure != std::exchange (saveFailure, failure))
        message = ProjectInfo::messagePrefix + ("\"" + path.getFullPathName() + "\" could not be saved (" + failure
                  + "); the file keeps what it held, and the next change tries again");
    if (failure.isNotEmpty())
        return false;
    for (const auto& key : changed)
        known.set (key, values[key]);
    written = true;
    return true;
}
