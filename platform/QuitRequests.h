#pragma once

#include <functional>
#include <memory>

// The system's ways of asking a program to end (POSIX signals; the Windows console's Ctrl+C
// and close) end it through its own quit, on the message thread, as a click on the close
// button would, while the returned object lives.
class QuitRequests
{
public:
    static std::unique_ptr<QuitRequests> follow (std::function<void()> onQuit);
    virtual ~QuitRequests() = default;
};
