// One instance per user session on Windows: the lock is a mutex in the session's own
// namespace ("Local\"), the way in a named pipe, both named with the user's SID and the
// session's number, so that neither another user nor another session of this user is reached.
// The system drops the mutex with its process, so an instance that crashed refuses nobody.
// A pipe made by its creator grants other users read access only: nobody else can send.
#include "platform/InstanceChannel.h"

#include <windows.h>
#include <sddl.h>

#include <chrono>
#include <thread>
#include <cstring>
#include <vector>

#include <ProjectInfo.h>

namespace
{
using Clock = std::chrono::steady_clock;

// As on Linux: a later launch waits this long for an instance that is starting or quitting,
// has a second to deliver its message, and gives up on an answer after two.
constexpr DWORD patienceMs = 3000;
constexpr DWORD deliveryMs = 1000;
constexpr DWORD answerMs = 2000;
constexpr long long carryOutMs = 1500;
constexpr size_t maxMessageBytes = 64 * 1024;
const char messageTag[] = "another instance:";
constexpr char carriedOut = '+';
constexpr char notCarriedOut = '-';

const juce::String prefix = ProjectInfo::messagePrefix;

long long steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now().time_since_epoch()).count();
}

std::wstring userSid()
{
    HANDLE token = nullptr;
    if (! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation (token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer (size);
    std::wstring text;
    wchar_t* sid = nullptr;
    if (size > 0 && GetTokenInformation (token, TokenUser, buffer.data(), size, &size)
        && ConvertSidToStringSidW (reinterpret_cast<TOKEN_USER*> (buffer.data())->User.Sid, &sid))
    {
        text = sid;
        LocalFree (sid);
    }
    CloseHandle (token);
    return text;
}

// Waits for an overlapped operation on `h` until it completes, `stop` is set or `ms` pass.
bool finish (HANDLE h, OVERLAPPED& op, HANDLE stop, DWORD ms, DWORD& transferred)
{
    const HANDLE events[] = { op.hEvent, stop };
    const DWORD woke = WaitForMultipleObjects (stop != nullptr ? 2 : 1, events, FALSE, ms);
    if (woke != WAIT_OBJECT_0)
    {
        CancelIo (h);
        GetOverlappedResult (h, &op, &transferred, TRUE);
        return false;
    }
    return GetOverlappedResult (h, &op, &transferred, FALSE) != 0;
}

bool exchange (HANDLE h, bool writing, void* data, DWORD size, HANDLE stop, DWORD ms)
{
    OVERLAPPED op {};
    op.hEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
    DWORD done = 0;
    const BOOL started = writing ? WriteFile (h, data, size, nullptr, &op) : ReadFile (h, data, size, nullptr, &op);
    const bool ok = (started || GetLastError() == ERROR_IO_PENDING) && finish (h, op, stop, ms, done) && done == size;
    CloseHandle (op.hEvent);
    return ok;
}

// The launch's answer, given on the message thread once the arguments are carried out;
// dropped unanswered (the instance quit first), the launch hears that nothing was done.
struct Answer
{
    explicit Answer (HANDLE pipe) : h (pipe) {}
    ~Answer()
    {
        DisconnectNamedPipe (h);
        CloseHandle (h);
    }
    void give (bool done) const
    {
        char byte = done ? carriedOut : notCarriedOut;
        exchange (h, true, &byte, 1, nullptr, 200);
        FlushFileBuffers (h);
    }

    const HANDLE h;
    JUCE_DECLARE_NON_COPYABLE (Answer)
};

bool argumentsOf (const std::vector<char>& message, long long& sentAt, juce::StringArray& arguments)
{
    const auto tagLength = sizeof (messageTag) - 1;
    const auto size = message.size();
    if (size <= tagLength || std::memcmp (message.data(), messageTag, tagLength) != 0 || message.back() != 0)
        return false;
    const juce::String time (message.data() + tagLength);
    if (time.isEmpty() || ! time.containsOnly ("0123456789"))
        return false;
    sentAt = time.getLargeIntValue();
    for (size_t start = tagLength + (size_t) time.length() + 1; start < size; start += std::strlen (message.data() + start) + 1)
        arguments.add (juce::String::fromUTF8 (message.data() + start));
    return true;
}
} // namespace

class InstanceChannel::Impl final : public InstanceChannel::System
{
public:
    Impl (juce::Array<juce::File>, Handler handler) : onAnotherInstance (std::make_shared<Handler> (std::move (handler))) {}
    ~Impl() override;

    Claim claim (const juce::StringArray& arguments, juce::StringArray& messages) override;
    void stopListening() override;

private:
    enum class Delivery { delivered, declined, refused, noAnswer, tooLong, unreachable };

    Delivery forward (const juce::StringArray& arguments) const;
    juce::String whyNotHandedOver (Delivery delivery) const;
    juce::String listen();
    void serve();

    std::shared_ptr<Handler> onAnotherInstance;
    std::wstring mutexName, pipeName;
    HANDLE mutex = nullptr;
    HANDLE stopEvent = nullptr;
    std::thread listenThread;
};

InstanceChannel::Impl::~Impl()
{
    stopListening();
    if (stopEvent != nullptr)
        CloseHandle (stopEvent);
    if (mutex != nullptr)
    {
        ReleaseMutex (mutex);
        CloseHandle (mutex);
    }
}

void InstanceChannel::Impl::stopListening()
{
    if (listenThread.joinable())
    {
        SetEvent (stopEvent);
        listenThread.join();
    }
}

juce::Array<juce::File> InstanceChannel::defaultFolders (juce::StringArray&)
{
    // The lock and the way in are named objects of the session, not files.
    return {};
}

InstanceChannel::Claim InstanceChannel::Impl::claim (const juce::StringArray& arguments, juce::StringArray& messages)
{
    const auto sid = userSid();
    DWORD session = 0;
    ProcessIdToSessionId (GetCurrentProcessId(), &session);
    if (sid.empty())
    {
        messages.add (prefix + "the user's SID cannot be read: this window does not keep another launch from opening its own");
        return Claim::instance;
    }
    const std::wstring name = std::wstring (juce::String (ProjectInfo::appId).toWideCharPointer()) + L"-" + sid + L"-"
                              + std::to_wstring (session);
    mutexName = L"Local\\" + name;
    pipeName = L"\\\\.\\pipe\\" + name;

    mutex = CreateMutexW (nullptr, FALSE, mutexName.c_str());
    if (mutex == nullptr)
    {
        messages.add (prefix + "the launch lock cannot be made (Windows error " + juce::String ((int) GetLastError())
                      + "): this window does not keep another launch from opening its own");
        return Claim::instance;
    }

    const auto giveUpAt = GetTickCount64() + patienceMs;
    for (;;)
    {
        // An instance that crashed leaves the mutex abandoned, which is as good as free.
        const DWORD held = WaitForSingleObject (mutex, 0);
        if (held == WAIT_OBJECT_0 || held == WAIT_ABANDONED)
        {
            if (const auto why = listen(); why.isNotEmpty())
                messages.add (prefix + "later launches cannot reach this window: " + why);
            return Claim::instance;
        }
        const auto delivery = forward (arguments);
        if (delivery != Delivery::refused || GetTickCount64() >= giveUpAt)
        {
            if (delivery == Delivery::delivered)
                return Claim::handedOver;
            messages.add (prefix + whyNotHandedOver (delivery) + "; nothing was changed");
            return Claim::notHandedOver;
        }
        // Starting (no pipe yet) or quitting: either the pipe or the mutex comes free soon.
        WaitNamedPipeW (pipeName.c_str(), 50);
        Sleep (20);
    }
}

juce::String InstanceChannel::Impl::whyNotHandedOver (Delivery delivery) const
{
    switch (delivery)
    {
        case Delivery::declined:    return "the running window could not carry these options out";
        case Delivery::tooLong:     return "the options are too long to hand to the running window (at most "
                                           + juce::String ((int) (maxMessageBytes / 1024)) + " KiB)";
        case Delivery::unreachable: return "the running window cannot be reached";
        case Delivery::refused:     return "the running window takes no launches (it is starting or quitting)";
        case Delivery::noAnswer:    return "the running window did not answer in time";
        case Delivery::delivered:   break;
    }
    return {};
}

InstanceChannel::Impl::Delivery InstanceChannel::Impl::forward (const juce::StringArray& arguments) const
{
    std::vector<char> message (messageTag, messageTag + sizeof (messageTag) - 1);
    const auto time = std::to_string (steadyMilliseconds());
    message.insert (message.end(), time.begin(), time.end());
    message.push_back (0);
    for (const auto& argument : arguments)
    {
        const char* utf8 = argument.toRawUTF8();
        message.insert (message.end(), utf8, utf8 + std::strlen (utf8) + 1);
    }
    if (message.size() > maxMessageBytes)
        return Delivery::tooLong;

    HANDLE pipe = CreateFileW (pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return Delivery::refused;
    // The length first: a pipe has no end of message short of closing it, and the answer
    // comes back on it.
    uint32_t length = (uint32_t) message.size();
    char answer = 0;
    auto delivery = Delivery::noAnswer;
    if (exchange (pipe, true, &length, sizeof (length), nullptr, deliveryMs)
        && exchange (pipe, true, message.data(), length, nullptr, deliveryMs))
    {
        if (exchange (pipe, false, &answer, 1, nullptr, answerMs))
            delivery = answer == carriedOut ? Delivery::delivered : Delivery::declined;
        else if (GetLastError() == ERROR_BROKEN_PIPE)
            delivery = Delivery::declined;
    }
    CloseHandle (pipe);
    return delivery;
}

juce::String InstanceChannel::Impl::listen()
{
    stopEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
    if (stopEvent == nullptr)
        return "no event to end the listener with (Windows error " + juce::String ((int) GetLastError()) + ")";
    listenThread = std::thread ([this] { serve(); });
    return {};
}

void InstanceChannel::Impl::serve()
{
    juce::Thread::setCurrentThreadName ("Launches");
    for (bool first = true;; first = false)
    {
        HANDLE pipe = CreateNamedPipeW (pipeName.c_str(),
                                        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                        PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE)
            return;

        OVERLAPPED op {};
        op.hEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
        DWORD ignored = 0;
        bool connected = ConnectNamedPipe (pipe, &op) != 0 || GetLastError() == ERROR_PIPE_CONNECTED;
        if (! connected && GetLastError() == ERROR_IO_PENDING)
            connected = finish (pipe, op, stopEvent, INFINITE, ignored);
        CloseHandle (op.hEvent);
        if (! connected)
        {
            CloseHandle (pipe);
            if (WaitForSingleObject (stopEvent, 0) == WAIT_OBJECT_0)
                return;
            continue;
        }

        // One launch at a time, each with a second to say everything.
        uint32_t length = 0;
        std::vector<char> message;
        juce::StringArray arguments;
        long long sentAt = 0;
        const bool whole = exchange (pipe, false, &length, sizeof (length), stopEvent, deliveryMs) && length > 0
                           && length <= maxMessageBytes && (message.resize (length), true)
                           && exchange (pipe, false, message.data(), length, stopEvent, deliveryMs)
                           && argumentsOf (message, sentAt, arguments);
        if (! whole)
        {
            DisconnectNamedPipe (pipe);
            CloseHandle (pipe);
            if (WaitForSingleObject (stopEvent, 0) == WAIT_OBJECT_0)
                return;
            continue;
        }
        auto answer = std::make_shared<Answer> (pipe);
        juce::MessageManager::callAsync ([weakHandler = std::weak_ptr<Handler> (onAnotherInstance), sentAt, arguments, answer]
        {
            auto handler = weakHandler.lock();
            const bool inTime = steadyMilliseconds() - sentAt <= carryOutMs;
            answer->give (inTime && handler != nullptr && *handler && (*handler) (arguments));
        });
    }
}

std::unique_ptr<InstanceChannel::System> InstanceChannel::forThisSystem (juce::Array<juce::File> folders, Handler onAnotherInstance)
{
    return std::make_unique<Impl> (std::move (folders), std::move (onAnotherInstance));
}
