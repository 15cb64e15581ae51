#pragma once

// Puts a steady tick on the display's frames: each tick falls on the frame nearest its time,
// so that the ticks keep their rate at any frame rate and a frame rate that is no multiple of
// it (144 Hz against 20 Hz) only moves a tick by half a frame. After a pause of more than a
// tick the ticks start again from the next frame instead of catching up.
class FrameTicks
{
public:
    explicit FrameTicks (double tickMs) noexcept : period (tickMs) {}

    // The next frame carries a tick, whenever it comes.
    void restart() noexcept { restarting = true; }
    // A frame shown at `now` (milliseconds): whether a tick falls on it.
    bool frameAt (double now) noexcept;
    // Whether no frame has come for `ms` milliseconds up to `now`.
    bool quietFor (double ms, double now) const noexcept { return now - lastFrame >= ms; }

private:
    const double period;
    double lastFrame = 0.0;
    double nextTick = 0.0;
    bool restarting = true;
};
