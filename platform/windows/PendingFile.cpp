// The part-file and its commit through the Windows API: the part-file is made in the target's
// folder under a name nobody can guess, opened by nobody else (no sharing) and written through
// to the disk; the commit puts it in place with ReplaceFileW, which keeps the old file under
// a name of its own until every target is in place, or MoveFileExW for a new name.
#include "recording/PendingFile.h"

#include "platform/windows/SystemMessage.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace
{
// The part-files of this process, for the console's handler, which Windows runs on a thread
// of its own: it takes the same lock as a commit, so an interrupted commit is finished first.
constexpr int slotCount = 16;

struct Slot
{
    bool taken = false;
    HANDLE handle = nullptr;
    std::wstring path;
};

std::mutex slotLock;
Slot slots[slotCount];

int claimSlot (HANDLE h, const std::wstring& path)
{
    const std::lock_guard<std::mutex> hold (slotLock);
    for (int i = 0; i < slotCount; ++i)
        if (! slots[i].taken)
        {
            slots[i] = { true, h, path };
            return i;
        }
    return -1;
}

void releaseSlot (int i)
{
    if (i < 0)
        return;
    const std::lock_guard<std::mutex> hold (slotLock);
    slots[i] = {};
}

void closedSlot (int i)
{
    if (i < 0)
        return;
    const std::lock_guard<std::mutex> hold (slotLock);
    slots[i].handle = nullptr;
}

// An open part-file goes when its handle closes; a closed one by its name.
void removeNow (HANDLE h, const std::wstring& path)
{
    FILE_DISPOSITION_INFO gone { TRUE };
    if (h == nullptr || ! SetFileInformationByHandle (h, FileDispositionInfo, &gone, sizeof (gone)))
        DeleteFileW (path.c_str());
}

BOOL WINAPI removePartFiles (DWORD event)
{
    const int status = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 129;
    slotLock.lock(); // held to the end: nothing is committed or made after this
    for (auto& s : slots)
        if (s.taken)
            removeNow (s.handle, s.path);
    ExitProcess ((UINT) status);
}

const wchar_t partMarker[] = L".part-";

unsigned long long randomNumber()
{
    return ((unsigned long long) juce::Random::getSystemRandom().nextInt64()) ^ GetTickCount64();
}

// Part-files of this target left by renders that were killed outright. One still being
// written is open without sharing, so it cannot be deleted: only abandoned ones go.
void removeAbandonedParts (const juce::File& target)
{
    const auto pattern = target.getParentDirectory().getChildFile ("." + target.getFileName() + juce::String (partMarker) + "*");
    WIN32_FIND_DATAW found {};
    HANDLE search = FindFirstFileW (pattern.getFullPathName().toWideCharPointer(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
            DeleteFileW (target.getParentDirectory().getChildFile (juce::String (found.cFileName)).getFullPathName().toWideCharPointer());
    while (FindNextFileW (search, &found));
    FindClose (search);
}
// Why the target cannot be written, found before anything is made; `existed` tells whether
// a file is there to be replaced.
juce::String refusalOf (const juce::File& destination, bool& existed)
{
    existed = false;
    if (destination.isDirectory())
        return "it is a folder";
    if (! destination.getParentDirectory().isDirectory())
        return "no such folder";

    const std::wstring path = destination.getFullPathName().toWideCharPointer();
    const DWORD attributes = GetFileAttributesW (path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {};
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return "it is a link, which is left alone";
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return "it is read-only";
    // As cp would: a file the user may not write is refused before anything is made.
    HANDLE probe = CreateFileW (path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return causeOf (GetLastError());
    CloseHandle (probe);
    existed = true;
    return {};
}
} // namespace

PendingFile::PendingFile (const juce::File& target, const juce::String& seeks) : destination (target)
{
    open (seeks);
}

PendingFile::~PendingFile()
{
    if (handle != nullptr)
        CloseHandle (handle);
    if (! committed)
        discard();
    releaseSlot (slot);
}

juce::String PendingFile::check (const juce::File& target, const juce::String&)
{
    bool there = false;
    const auto refusal = refusalOf (target, there);
    return refusal.isEmpty() ? juce::String() : "cannot write '" + target.getFullPathName() + "': " + refusal;
}

void PendingFile::open (const juce::String&)
{
    targetPath = destination.getFullPathName().toWideCharPointer();
    const auto folder = destination.getParentDirectory();
    if (const auto refusal = refusalOf (destination, existed); refusal.isNotEmpty())
        return fail (refusal);

    removeAbandonedParts (destination);

    DWORD cause = 0;
    for (int tries = 0; handle == nullptr && tries < 8; ++tries)
    {
        wchar_t tail[64];
        swprintf (tail, 64, L"%ls%lu-%016llx", partMarker, GetCurrentProcessId(), randomNumber());
        partPath = folder.getChildFile ("." + destination.getFileName() + juce::String (tail)).getFullPathName().toWideCharPointer();
        HANDLE h = CreateFileW (partPath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_WRITE_THROUGH, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            handle = h;
        else if ((cause = GetLastError()) != ERROR_FILE_EXISTS)
            break;
    }
    if (handle == nullptr)
    {
        partPath.clear();
        return fail (causeOf (cause));
    }
    slot = claimSlot (handle, partPath);
}

bool PendingFile::write (const void* data, size_t size) noexcept
{
    if (handle == nullptr || writeError != 0)
        return false;
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        OVERLAPPED where {};
        where.Offset = (DWORD) (at & 0xffffffff);
        where.OffsetHigh = (DWORD) (at >> 32);
        DWORD written = 0;
        const DWORD chunk = (DWORD) std::min (size, (size_t) (1u << 30));
        if (! WriteFile (handle, bytes, chunk, &written, &where) || written == 0)
        {
            failWith ((int) (written == 0 && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError()));
            return false;
        }
        bytes += written;
        size -= written;
        at += written;
        end = std::max (end, at);
    }
    return true;
}

bool PendingFile::seek (juce::int64 position) noexcept
{
    if (position < 0)
    {
        failWith (ERROR_NEGATIVE_SEEK);
        return false;
    }
    at = position;
    return true;
}

juce::int64 PendingFile::read (void* data, size_t size) noexcept
{
    if (handle == nullptr)
        return -1;
    OVERLAPPED where {};
    where.Offset = (DWORD) (at & 0xffffffff);
    where.OffsetHigh = (DWORD) (at >> 32);
    DWORD got = 0;
    if (! ReadFile (handle, data, (DWORD) std::min (size, (size_t) (1u << 30)), &got, &where)
        && GetLastError() != ERROR_HANDLE_EOF)
        return -1;
    at += got;
    return got;
}

bool PendingFile::finish()
{
    if (handle == nullptr)
    {
        if (error.isEmpty())
            fail ("it was not opened");
        return false;
    }
    if (writeError == 0 && ! FlushFileBuffers (handle))
        failWith ((int) GetLastError());
    closedSlot (slot);
    if (! CloseHandle (handle))
        failWith ((int) GetLastError());
    handle = nullptr;
    finished = true;
    if (writeError != 0)
        error = "writing '" + destination.getFullPathName() + "' failed: " + causeOf ((DWORD) writeError);
    return writeError == 0;
}

bool PendingFile::replace (juce::String& message)
{
    auto cannot = [&] (DWORD cause) {
        message = "cannot replace '" + destination.getFullPathName() + "': " + causeOf (cause);
        return false;
    };
    if (GetFileAttributesW (targetPath.c_str()) != INVALID_FILE_ATTRIBUTES)
    {
        // The old file is kept beside until every target of the render is in place.
        keptPath = partPath + L"-old";
        if (! ReplaceFileW (targetPath.c_str(), partPath.c_str(), keptPath.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                            nullptr, nullptr))
        {
            const DWORD cause = GetLastError();
            keptPath.clear();
            return cannot (cause);
        }
        exchanged = true;
    }
    else if (! MoveFileExW (partPath.c_str(), targetPath.c_str(), MOVEFILE_WRITE_THROUGH))
        return cannot (GetLastError());
    committed = true;
    partPath.clear();
    return true;
}

void PendingFile::undo()
{
    if (! committed)
        return;
    if (exchanged)
        MoveFileExW (keptPath.c_str(), targetPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    else
        DeleteFileW (targetPath.c_str());
    keptPath.clear();
    committed = exchanged = false;
}

void PendingFile::discard() noexcept
{
    if (! partPath.empty())
        removeNow (handle, partPath);
    partPath.clear();
}

bool PendingFile::commit (std::initializer_list<PendingFile*> files, juce::String& error)
{
    if (! allFinished (files, error))
        return false;

    const std::lock_guard<std::mutex> hold (slotLock);
    const bool ok = replaceAll (files, error);
    for (auto* f : files)
        if (ok && f != nullptr && ! f->keptPath.empty())
            DeleteFileW (f->keptPath.c_str());
    return ok;
}

void PendingFile::removeOnSignals()
{
    SetConsoleCtrlHandler (removePartFiles, TRUE);
}
