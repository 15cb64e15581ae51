#include "platform/WholeFile.h"

#include "platform/windows/SystemMessage.h"

#include <windows.h>

juce::String replaceWholeFile (const juce::File& target, const juce::MemoryBlock& bytes)
{
    const std::wstring targetPath = target.getFullPathName().toWideCharPointer();
    std::wstring temporary;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 8 && h == INVALID_HANDLE_VALUE; ++attempt)
    {
        const auto bits = (juce::int64) juce::Random::getSystemRandom().nextInt64();
        temporary = target.getSiblingFile (target.getFileNameWithoutExtension() + "_temp" + juce::String::toHexString (bits)
                                           + target.getFileExtension())
                        .getFullPathName()
                        .toWideCharPointer();
        // Nobody else opens it while it is written; every write goes through to the disk.
        h = CreateFileW (temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return causeOf (GetLastError());
    }
    if (h == INVALID_HANDLE_VALUE)
        return causeOf (ERROR_FILE_EXISTS);

    const auto* data = static_cast<const char*> (bytes.getData());
    size_t left = bytes.getSize();
    DWORD error = 0;
    while (left > 0 && error == 0)
    {
        DWORD written = 0;
        if (! WriteFile (h, data, (DWORD) std::min (left, (size_t) (1u << 30)), &written, nullptr) || written == 0)
            error = written == 0 && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError();
        data += written;
        left -= written;
    }
    if (error == 0 && ! FlushFileBuffers (h))
        error = GetLastError();
    if (! CloseHandle (h) && error == 0)
        error = GetLastError();

    // ReplaceFileW keeps the old file's attributes and security; a new name is a plain move.
    if (error == 0)
    {
        const bool present = GetFileAttributesW (targetPath.c_str()) != INVALID_FILE_ATTRIBUTES;
        const bool moved = present ? ReplaceFileW (targetPath.c_str(), temporary.c_str(), nullptr,
                                                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                                   : MoveFileExW (temporary.c_str(), targetPath.c_str(), MOVEFILE_WRITE_THROUGH);
        if (! moved)
            error = GetLastError();
    }
    if (error != 0)
    {
        DeleteFileW (temporary.c_str());
        return causeOf (error);
    }
    return {};
}

void removeAbandonedReplacements (const juce::File& target)
{
    // The new file is open without sharing while it is written, so that it cannot be deleted
    // then: only what a killed save left goes.
    const auto prefix = target.getFileNameWithoutExtension() + "_temp";
    const auto suffix = target.getFileExtension();
    for (const auto& entry : juce::RangedDirectoryIterator (target.getParentDirectory(), false,
                                                            juce::StringRef (prefix + "*" + suffix), juce::File::findFiles))
    {
        const auto leftover = entry.getFile();
        const auto name = leftover.getFileName();
        const auto middle = name.substring (prefix.length(), name.length() - suffix.length());
        if (middle.isNotEmpty() && middle.containsOnly ("0123456789abcdef_") && ! leftover.isSymbolicLink())
            DeleteFileW (leftover.getFullPathName().toWideCharPointer());
    }
}

FileLock::FileLock (const juce::File& lockFile, int patienceMs)
{
    HANDLE h = CreateFileW (lockFile.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
    {
        why = causeOf (GetLastError());
        return;
    }
    handle = (intptr_t) h;
    auto tryLock = [h] {
        OVERLAPPED at {};
        return LockFileEx (h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
    };
    locked = tryLock();
    for (int waited = 0; ! locked && waited < patienceMs; waited += 10)
    {
        Sleep (10);
        locked = tryLock();
    }
    if (! locked)
        why = "another process kept them locked for " + juce::String (patienceMs) + " ms";
}

FileLock::~FileLock()
{
    // Closing the file lets the lock go.
    if (handle != -1)
        CloseHandle ((HANDLE) handle);
}

KeptCopy keepCopy (const juce::File& file, const juce::File& copy, juce::String& cause)
{
    if (CopyFileW (file.getFullPathName().toWideCharPointer(), copy.getFullPathName().toWideCharPointer(), TRUE))
        return KeptCopy::done;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
        return KeptCopy::nameTaken;
    cause = causeOf (error);
    return KeptCopy::failed;
}
