#pragma once

#include <memory>
#include <string>

// Keeps the machine from suspending while a session plays, and nothing more: the screen may
// still blank and lock, as someone falling asleep to the sound wants. The desktop is asked on
// a thread of the guard's own, so neither the window nor the sound ever waits on it; a desktop
// that offers no way, or refuses, leaves the machine as it was.
class SleepGuard
{
public:
    // `reason` is what the desktop may show beside the program's name.
    explicit SleepGuard (std::string reason);
    // Releases a hold still in place.
    ~SleepGuard();

    SleepGuard (const SleepGuard&) = delete;
    SleepGuard& operator= (const SleepGuard&) = delete;

    // On the message thread, as often as wanted: whether suspend should be held now, for the
    // native window given (0: none). Only a change does anything.
    void hold (bool shouldHold, unsigned long window);

    // How the hold is kept, for whoever reports it: empty while none is.
    std::string heldThrough() const;

private:
    struct Guard;
    std::unique_ptr<Guard> guard;
};
