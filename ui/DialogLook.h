#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of the program's dialogs, the speaker dialog and the in-window file chooser: the
// framework's own controls in the screen's light fills and the palette's text colours, where
// the framework would draw them dark.
class DialogLook : public juce::LookAndFeel_V4
{
public:
    DialogLook();
};
