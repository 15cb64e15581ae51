// What lies at the settings path, as Windows tells it: a folder, or a link (a reparse point)
// that leads to no settings file.
#include "session/SettingsPath.h"

#include <windows.h>

#include <ProjectInfo.h>

juce::String SettingsPath::check()
{
    const auto name = path.getFullPathName();
    const DWORD attributes = GetFileAttributesW (name.toWideCharPointer());
    usable = true;
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {};

    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    {
        // A link to a file is read, and the save replaces the link; one to a folder or to
        // nothing readable is removed, never what it points to.
        if (! path.isDirectory())
            return {};
        return linkLeadsTo ("a folder", RemoveDirectoryW (name.toWideCharPointer()) != 0 || DeleteFileW (name.toWideCharPointer()) != 0);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return notAFile ("a folder");
    return {};
}

juce::String SettingsPath::checkReadable()
{
    if (! mayBeUsed())
        return {};
    const auto name = path.getFullPathName();
    HANDLE h = CreateFileW (name.toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (h != INVALID_HANDLE_VALUE)
    {
        // Read through to the end: a disk can fail in the middle of a file as well as at its start.
        char chunk[65536];
        for (;;)
        {
            DWORD got = 0;
            if (! ReadFile (h, chunk, sizeof (chunk), &got, nullptr))
            {
                error = GetLastError();
                break;
            }
            if (got == 0)
                break;
        }
        CloseHandle (h);
    }
    if (error == 0 || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return {};
    unreadable = true;
    return ProjectInfo::messagePrefix + ("\"" + name + "\" cannot be read (Windows error " + juce::String ((int) error)
           + "); the settings start from their defaults and are not saved over it");
}
