#pragma once

#include <cstdint>

// Tells a session that its device ended from one its listener stopped or that ran its course.
// A device that goes away leaves the session standing still; when the device, or another,
// opens again the session is over, and nothing in the engine's status says why: only that it
// stood without a device at the tick before, or that its speakers are listed no more (unplugged
// speakers give way to the default output between two ticks).
class DeviceEnding
{
public:
    // At every tick of the screen: the engine's status, whether the device runs now, and
    // whether the speakers open at the tick before have vanished from their type's list.
    void follow (int32_t status, bool deviceRuns, bool speakersVanished) noexcept;

    // Whether the last session was ended by its device; from then until another one plays.
    bool endedSession() const noexcept { return ended; }

private:
    bool wasSounding = false;
    bool ranBefore = true;
    bool ended = false;
};
