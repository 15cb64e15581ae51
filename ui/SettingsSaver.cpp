#include "ui/SettingsSaver.h"

#include <algorithm>
#include <cmath>

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

SettingsSaver::SettingsSaver (std::function<void()> writeTheFile) : write (std::move (writeTheFile)) {}

SettingsSaver::~SettingsSaver()
{
    stopTimer();
}

void SettingsSaver::changed()
{
    if (held)
        return;
    const double since = nowMs() - lastWriteMs;
    if (! written || since >= intervalMs)
        return writeNow();
    held = true;
    startTimer (std::max (1, (int) std::ceil (intervalMs - since)));
}

void SettingsSaver::flush()
{
    writeNow();
}

void SettingsSaver::timerCallback()
{
    writeNow();
}

void SettingsSaver::writeNow()
{
    stopTimer();
    held = false;
    written = true;
    lastWriteMs = nowMs();
    write();
}
