#include "platform/DesktopPlayer.h"

#include "engine/SerovinEngine.h"

int DesktopPlayer::commandFor (Method method, int status, bool hasDevice) noexcept
{
    using Status = SerovinEngine::Status;
    using Command = SerovinEngine::Command;
    const bool playing = status == Status::playing || status == Status::fading;
    switch (method)
    {
        case Method::play:      return ! playing && hasDevice ? Command::start : Command::none;
        case Method::pause:
        case Method::stop:      return status == Status::playing ? Command::stop : Command::none;
        case Method::playPause: return SerovinEngine::startButtonCommand (status, hasDevice);
        case Method::raise:
        case Method::quit:      break;
    }
    return Command::none;
}
