#pragma once

#include "app/KeyboardAccess.h"
#include "app/MprisService.h"
#include "app/RecordingSaver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// What makes the main window a good citizen of the desktop: the keyboard, the media keys
// and saving recordings. Made once the window shows its screen, and ended before the window is.
class DesktopIntegration
{
public:
    explicit DesktopIntegration (juce::DocumentWindow& mainWindow);

private:
    std::unique_ptr<KeyboardAccess> keyboard;
    std::unique_ptr<MprisService> mediaKeys;
    std::unique_ptr<RecordingSaver> recordings;
};
