#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class SerovinEngine;

// The desktop's player controls and its notifications: media keys, a player applet or a lock
// screen's controls start, stop, raise and quit the program and show what plays, and a session
// that ends unseen is told in a notification. Each system's room implements it (Linux: MPRIS
// on the session bus). A player serves from its own side and never holds up the window; every
// request is carried out on the message thread, where the screen's rules are applied.
class DesktopPlayer
{
public:
    enum class Method { play, pause, stop, playPause, raise, quit };

    // The engine command that a method posts (`SerovinEngine::Command`). Play never
    // restarts a session that plays or fades; Pause and Stop stop one that plays; PlayPause
    // is the start button: stop while playing, start unless fading, and nothing at all
    // without an audio device.
    static int commandFor (Method method, int status, bool hasDevice) noexcept;

    // What the player acts on, used on the message thread only.
    struct Host
    {
        SerovinEngine& engine;
        std::function<bool()> hasDevice;
        std::function<void()> raise;
        std::function<void()> quit;
        // Moves the volume control to an amount of 0..1, as the user would.
        std::function<void (double amount)> setVolume;
    };

    // The player of the system built for; none (nullptr) on a system without player controls.
    static std::unique_ptr<DesktopPlayer> create (Host host);

    virtual ~DesktopPlayer() = default;

    // On the message thread, as often as the screen looks at the engine: counts the sessions
    // and has the player's changes shown.
    virtual void update() = 0;

    // Shows a desktop notification where the desktop has them; never waits for it.
    virtual void notify (const juce::String& summary, const juce::String& body) = 0;
};
