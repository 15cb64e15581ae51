#pragma once

#include "app/KeyboardAccess.h"
#include "platform/linux/atspi/AtspiBridge.h"
#include "platform/linux/MprisService.h"
#include "app/RecordingSaver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SerovinView;

// What makes the main window a good citizen of the desktop: the keyboard, the media keys,
// screen readers, saving recordings and a note when a session ends unseen. Made once the window shows its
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
    // announced once, until a session plays again.
    static juce::String announcementFor (int lastStatus, int status, bool deviceRan, bool deviceRunsNow,
                                         bool unavailableTold);

private:
    // At every tick of the screen: the media keys' announcements, and the note of a timed
    // session that completed while the window was not the active one.
    void followSession();

    juce::Component::SafePointer<juce::DocumentWindow> window;
    SerovinView* view = nullptr;
    int lastStatus = 0;
    bool deviceRan = true;
    bool unavailableTold = false;
    std::unique_ptr<KeyboardAccess> keyboard;
    std::unique_ptr<MprisService> mediaKeys;
    std::unique_ptr<RecordingSaver> recordings;
    std::unique_ptr<AtspiBridge> accessibility;
};
