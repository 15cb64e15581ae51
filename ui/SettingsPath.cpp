#include "ui/SettingsPath.h"

#include <sys/stat.h>
#include <utility>

namespace
{
// What an entry of this mode is, for a message; empty for a regular file.
juce::String kindOf (mode_t mode)
{
    if (S_ISREG (mode))
        return {};
    if (S_ISFIFO (mode))
        return "a named pipe";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "a device";
    if (S_ISDIR (mode))
        return "a folder";
    if (S_ISSOCK (mode))
        return "a socket";
    return "not a file";
}
} // namespace

SettingsPath::SettingsPath (juce::File settingsFile) : path (std::move (settingsFile)) {}

juce::String SettingsPath::check()
{
    const auto name = path.getFullPathName();
    struct stat entry {};
    // Nothing there yet (the first save creates the file), or a folder that cannot be entered
    // (the framework reads nothing there and its save fails).
    if (lstat (name.toRawUTF8(), &entry) != 0 || S_ISREG (entry.st_mode))
    {
        usable = true;
        return {};
    }

    juce::String message;
    if (S_ISLNK (entry.st_mode))
    {
        struct stat target {};
        // A link to nothing (or to itself) is not read, and the save replaces it.
        if (stat (name.toRawUTF8(), &target) != 0 || S_ISREG (target.st_mode))
        {
            usable = true;
            return {};
        }
        usable = path.deleteFile();
        message = "\"" + name + "\" is a link to " + kindOf (target.st_mode) + ", not to a settings file; "
                  + (usable ? "the link is removed and the settings start from their defaults"
                            : "the settings start from their defaults and are not saved");
    }
    else
    {
        usable = false;
        message = "\"" + name + "\" is " + kindOf (entry.st_mode)
                  + ", not a settings file; the settings start from their defaults and are not saved";
    }

    if (std::exchange (reported, true))
        return {};
    return "Tessel Serovin: " + message;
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
