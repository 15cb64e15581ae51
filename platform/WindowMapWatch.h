#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Follows whether a window is mapped (shown on the screen), from the window system's own
// notices: a window minimised or hidden is unmapped, one restored is mapped again. Where
// asking the window is a question to a display server (X11: a round trip each time), this
// asks once, when it starts to watch, and then reads the notices as they arrive. Each system's
// room implements it; one that cannot watch answers false to `watch`, and the screen then asks
// the window itself.
class WindowMapWatch
{
public:
    // Told of every change, on the message thread.
    explicit WindowMapWatch (std::function<void (bool mapped)> onChange);
    ~WindowMapWatch();

    // Follows the window whose native handle is `window` (0: none; X11: the window's id) on
    // the system's display (X11: the one named by DISPLAY), or the one named `displayName` if
    // not empty. Returns whether it can (false without a window or a display).
    bool watch (std::uintptr_t window, const std::string& displayName = {});
    bool watching() const noexcept { return watched != 0; }
    bool isMapped() const noexcept { return mapped; }

private:
    struct Connection;

    void readNotices();

    std::function<void (bool)> onChange;
    std::unique_ptr<Connection> connection;
    std::uintptr_t watched = 0;
    bool mapped = false;
};
