#include "platform/DesktopPlayer.h"

#include "platform/linux/MprisService.h"

std::unique_ptr<DesktopPlayer> DesktopPlayer::create (Host host)
{
    return std::make_unique<MprisService> (std::move (host));
}
