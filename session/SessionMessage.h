#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// What the screen's status line shows and what a screen reader or a notification is told of the
// session. The program decides by these names; `sessionMessageText` alone words them.
enum class SessionMessage
{
    none,
    readyWhenYouAre,
    audioUnavailable,
    takeYourTime,      // a session without a time limit plays
    remaining,         // a timed session plays: the time it has left
    fadingGently,
    speakersLost,      // the device ended a session that was sounding
    complete,
    started,
    stopped,
    recordingSaved,     // the file is written and the progress window gone
    recordingCancelled,
    recordingFailed
};

// Empty for `none`. The remaining time counts down from `minutes` by `elapsedSeconds`, whole
// seconds rounded up.
juce::String sessionMessageText (SessionMessage message, int32_t minutes = 0, double elapsedSeconds = 0.0);
