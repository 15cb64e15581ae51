#pragma once

namespace testing_support
{
// The session's envelope as a listener hears it, written out here rather than read from the
// engine, so that a changed figure in the engine fails the tests instead of moving them along.
constexpr double fadeInSeconds = 5.0;
constexpr double endFadeSeconds = 12.0;
constexpr double stopFadeSeconds = 3.0;
// Full volume after the soft clip: no output sample reaches it.
constexpr double outputGain = 0.55;
} // namespace testing_support
