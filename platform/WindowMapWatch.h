#pragma once

#include <functional>
#include <memory>
#include <string>

// Follows whether a window on the X display is mapped, from the display's own notices: a
// window minimised (iconified) or hidden is unmapped, one restored is mapped again. Asking the
// X server instead costs a round trip at each question; this asks once, when it starts to
// watch, on a connection of its own whose notices the message loop reads as they arrive.
class WindowMapWatch
{
public:
    // Told of every change, on the message thread.
    explicit WindowMapWatch (std::function<void (bool mapped)> onChange);
    ~WindowMapWatch();

    // Follows the X window `window` (0: none) on the display named by DISPLAY, or by
    // `displayName` if not empty. Returns whether it can (false without a window or a display).
    bool watch (unsigned long window, const std::string& displayName = {});
    bool watching() const noexcept { return watched != 0; }
    bool isMapped() const noexcept { return mapped; }

private:
    struct Connection;

    void readNotices();

    std::function<void (bool)> onChange;
    std::unique_ptr<Connection> connection;
    unsigned long watched = 0;
    bool mapped = false;
};
