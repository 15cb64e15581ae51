#pragma once

#include "ui/DialogLook.h"
#include "ui/KeyFocusOutline.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace SaveChooserParts
{
// What the framework's chooser box works on: made before the box, which takes them by
// reference, and gone after it.
struct Parts
{
    Parts (const juce::File& suggestion, const juce::String& patterns);

    DialogLook look;
    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
};
} // namespace SaveChooserParts

// The program's own chooser for a file to save, where the desktop has none to ask: the
// framework's file browser and its Save and Cancel, in a window of the desktop's own with the
// window manager's frame and title, drawn in the dialogs' light look. It opens with the name box
// focused, as the desktop's save dialogs do, and reads to a screen reader as a dialog whose name
// box, folder list and buttons are named.
class SaveChooserWindow : private SaveChooserParts::Parts,
                          public juce::FileChooserDialogBox
{
public:
    // `patterns`: the files offered, as "*.flac;*.wav".
    SaveChooserWindow (const juce::String& title, const juce::File& suggestion, const juce::String& patterns);
    ~SaveChooserWindow() override;

    // Shows it centred on `around`, holding the keys until it is dismissed; `dismissed` is told
    // the file chosen, or none when it was cancelled or closed.
    void open (juce::Component& around, std::function<void (const juce::File&)> dismissed);

    juce::TextEditor* nameBox() const noexcept { return nameEditor; }

private:
    void nameParts();
    void cancel();
    int getDesktopWindowStyleFlags() const override;
    void userTriedToCloseWindow() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::TextEditor* nameEditor = nullptr;
    KeyFocusOutline outline { *this };
};
