#include "session/SessionMessage.h"

#include <cmath>

namespace
{
juce::String remainingText (int32_t minutes, double elapsedSeconds)
{
    const double left = std::ceil ((double) ((uint32_t) minutes * 60u) - elapsedSeconds);
    const int remaining = left > 0.0 ? (int) left : 0;
    return juce::String (remaining / 60) + ":" + juce::String (remaining % 60).paddedLeft ('0', 2)
           + " remaining";
}
} // namespace

juce::String sessionMessageText (SessionMessage message, int32_t minutes, double elapsedSeconds)
{
    switch (message)
    {
        case SessionMessage::none:             return {};
        case SessionMessage::readyWhenYouAre:  return "Ready when you are";
        case SessionMessage::audioUnavailable: return "Audio is unavailable";
        case SessionMessage::takeYourTime:     return "Take your time";
        case SessionMessage::remaining:        return remainingText (minutes, elapsedSeconds);
        case SessionMessage::fadingGently:     return "Fading gently...";
        case SessionMessage::speakersLost:     return "Session ended: speakers lost";
        case SessionMessage::complete:         return "Your session is complete";
        case SessionMessage::started:          return "Session started";
        case SessionMessage::stopped:          return "Session stopped";
        case SessionMessage::recordingSaved:     return "Recording saved";
        case SessionMessage::recordingCancelled: return "Recording cancelled";
        case SessionMessage::recordingFailed:    return "Recording not saved";
    }
    return {};
}
