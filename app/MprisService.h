#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class SerovinEngine;

// Media keys and the desktop's player controls: the standard media-player interface
// (MPRIS) on the session bus. The bus is served on a thread of its own, so a slow or
// missing bus never holds up the window, and the program runs as usual without one.
// That thread reads the engine's control block and nothing else; every request is carried
// out on the message thread, where the start button's rule is applied.
class MprisService
{
public:
    enum class Method { play, pause, stop, playPause, raise, quit };

    // The engine command that a method posts (`SerovinEngine::Command`). Play never
    // restarts a session that plays or fades; Pause and Stop stop one that plays; PlayPause
    // is the start button: stop while playing, start unless fading, and nothing at all
    // without an audio device.
    static int commandFor (Method method, int status, bool hasDevice) noexcept;

    // What the service acts on, used on the message thread only.
    struct Host
    {
        SerovinEngine& engine;
        std::function<bool()> hasDevice;
        std::function<void()> raise;
        std::function<void()> quit;
    };

    explicit MprisService (Host host);
    ~MprisService();

private:
    void serve();
    void post (Method method);
    static void perform (Host& host, Method method);

    std::shared_ptr<Host> host;
    SerovinEngine& engine;
    int wakeFd = -1;
    std::atomic<bool> stopping { false };
    std::thread busThread;
};
