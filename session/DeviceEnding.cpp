#include "session/DeviceEnding.h"

#include "engine/SerovinEngine.h"

void DeviceEnding::follow (int32_t status, bool deviceRuns, bool speakersVanished) noexcept
{
    using Status = SerovinEngine::Status;
    const bool sounding = status == Status::playing || status == Status::fading;
    if (sounding)
        ended = false;
    else if (wasSounding && status == Status::idle && (speakersVanished || ! (ranBefore && deviceRuns)))
        ended = true;
    wasSounding = sounding;
    ranBefore = deviceRuns;
}
