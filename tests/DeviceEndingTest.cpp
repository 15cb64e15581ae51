#include "session/DeviceEnding.h"

#include "engine/SerovinEngine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Status = SerovinEngine::Status;

struct Tick
{
    int32_t status;
    bool deviceRuns;
    bool vanished = false;
};

TEST (DeviceEnding, OnlyASessionThatStoodWithoutItsDeviceCountsAsEndedByIt)
{
    struct Case
    {
        const char* name;
        std::vector<Tick> ticks;
        bool ended;
    };
    const Case cases[] = {
        { "lost while playing, then a device opens", { { Status::playing, true }, { Status::playing, false }, { Status::idle, true } }, true },
        { "lost while fading", { { Status::fading, true }, { Status::fading, false }, { Status::idle, true } }, true },
        { "restarted within one tick", { { Status::playing, true }, { Status::idle, false }, { Status::idle, true } }, true },
        { "stopped by the listener", { { Status::playing, true }, { Status::fading, true }, { Status::idle, true } }, false },
        { "completed", { { Status::playing, true }, { Status::complete, true } }, false },
        { "other speakers chosen", { { Status::playing, true }, { Status::idle, true } }, false },
        { "unplugged: the default output in their place", { { Status::playing, true }, { Status::idle, true, true } }, true },
        { "unplugged while idle", { { Status::idle, true }, { Status::idle, true, true } }, false },
        { "lost while idle", { { Status::idle, true }, { Status::idle, false }, { Status::idle, true } }, false },
        { "a thread that woke: plays on, then stopped", { { Status::playing, false }, { Status::playing, true }, { Status::fading, true }, { Status::idle, true } }, false },
        { "told until the next session", { { Status::playing, false }, { Status::idle, true }, { Status::idle, true }, { Status::idle, true } }, true },
        { "the next session clears it", { { Status::playing, false }, { Status::idle, true }, { Status::playing, true } }, false },
    };
    for (const auto& c : cases)
    {
        DeviceEnding ending;
        for (const auto& t : c.ticks)
            ending.follow (t.status, t.deviceRuns, t.vanished);
        EXPECT_EQ (ending.endedSession(), c.ended) << c.name;
    }
}
} // namespace
