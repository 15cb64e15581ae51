#include "platform/DesktopPlayer.h"

// Media keys and the player's notices go through WinRT on Windows (the system media transport
// controls, toast notifications), which MinGW-w64 does not give: Windows has no desktop player.
std::unique_ptr<DesktopPlayer> DesktopPlayer::create (Host)
{
    return nullptr;
}
