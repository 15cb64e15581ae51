#include "platform/FileIdentity.h"

#include <windows.h>

namespace
{
bool fromHandle (HANDLE h, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION info {};
    if (h == INVALID_HANDLE_VALUE || h == nullptr || GetFileType (h) != FILE_TYPE_DISK
        || ! GetFileInformationByHandle (h, &info))
        return false;
    identity = { info.dwVolumeSerialNumber, ((uint64_t) info.nFileIndexHigh << 32) | info.nFileIndexLow,
                 (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 };
    return true;
}
} // namespace

bool FileIdentity::of (const juce::File& file, FileIdentity& identity)
{
    // Opening for no access at all, with backup semantics so that folders open too.
    HANDLE h = CreateFileW (file.getFullPathName().toWideCharPointer(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool known = fromHandle (h, identity);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle (h);
    return known;
}

bool FileIdentity::ofStandardOutput (FileIdentity& identity)
{
    return fromHandle (GetStdHandle (STD_OUTPUT_HANDLE), identity);
}
