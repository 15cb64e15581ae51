#pragma once

#include "app/KeyboardAccess.h"
#include "platform/SleepGuard.h"
#include "app/RecordingSaver.h"
#include "platform/DesktopPlayer.h"
#include "platform/ScreenReaderBridge.h"
#include "session/SessionMessage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SerovinView;

// What makes the main window a good citizen of the desktop: the keyboard, the media keys,
// screen readers, saving recordings, a note when a session ends unseen, and no suspend while
// a session plays. Made once the window shows its
// screen, and ended before the window is.
class DesktopIntegration
{
public:
    explicit DesktopIntegration (juce::DocumentWindow& mainWindow);
    ~DesktopIntegration();

    // Whether a start from outside the window (the media keys, a later launch) can play: a
    // device is open and has not fallen silent.
    static bool deviceRuns (SerovinView& view);

    // What a screen reader announces when the session or the device changes from one tick to
    // the next; nothing when nothing worth saying happened. A device that keeps failing is
    // announced once, until a session plays again. `endedByDevice`: a session that its device
    // ended and that has not been told yet.
    static SessionMessage announcementFor (int lastStatus, int status, bool deviceRan, bool deviceRunsNow,
                                           bool unavailableTold, bool endedByDevice);

private:
    // At every tick of the screen: the media keys' announcements, and the note of a timed
    // session that completed while the window was not the active one.
    void followSession();

    juce::Component::SafePointer<juce::DocumentWindow> window;
    SerovinView* view = nullptr;
    int lastStatus = 0;
    bool deviceRan = true;
    bool unavailableTold = false;
    bool endedTold = false;
    std::unique_ptr<KeyboardAccess> keyboard;
    std::unique_ptr<DesktopPlayer> mediaKeys;
    std::unique_ptr<RecordingSaver> recordings;
    std::unique_ptr<ScreenReaderBridge> accessibility;
    std::unique_ptr<SleepGuard> sleepGuard;
};
