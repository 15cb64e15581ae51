#include "session/SettingsPath.h"

#include "session/SettingsWriter.h"

#include <utility>

#include <ProjectInfo.h>

SettingsPath::SettingsPath (juce::File settingsFile) : path (std::move (settingsFile)) {}

bool SettingsPath::save (const juce::StringPairArray& values, juce::String& message)
{
    const auto failure = SettingsWriter::write (path, values);
    if (failure.isNotEmpty() && failure != std::exchange (saveFailure, failure))
        message = ProjectInfo::messagePrefix + ("\"" + path.getFullPathName() + "\" could not be saved (" + failure
                  + "); the file keeps what it held, and the next change tries again");
    return failure.isEmpty();
}

void SettingsPath::removeLeftovers() const
{
    const auto folder = path.getParentDirectory();
    const auto prefix = path.getFileNameWithoutExtension() + "_temp";
    const auto suffix = path.getFileExtension();
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::StringRef (prefix + "*" + suffix), juce::File::findFiles))
    {
        const auto leftover = entry.getFile();
        const auto name = leftover.getFileName();
        const auto middle = name.substring (prefix.length(), name.length() - suffix.length());
        if (middle.isNotEmpty() && middle.containsOnly ("0123456789abcdef_") && ! leftover.isSymbolicLink())
            leftover.deleteFile();
    }
}
