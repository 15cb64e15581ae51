#include "ui/SaveChooserWindow.h"

#include "ui/Palette.h"

namespace
{
constexpr int saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
} // namespace

SaveChooserParts::Parts::Parts (const juce::File& suggestion, const juce::String& patterns)
    : filter (patterns, {}, {}),
      browser (saveFlags, suggestion, &filter, nullptr)
{
}

SaveChooserWindow::SaveChooserWindow (const juce::String& title, const juce::File& suggestion, const juce::String& patterns)
    : SaveChooserParts::Parts (suggestion, patterns),
      juce::FileChooserDialogBox (title, {}, browser, true, Palette::background(), nullptr)
{
    setLookAndFeel (&look);
    // The window manager draws the frame, the title and the close button, and resizes it.
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    nameParts();
}

SaveChooserWindow::~SaveChooserWindow()
{
    outline.clear();
    setLookAndFeel (nullptr);
}

void SaveChooserWindow::nameParts()
{
    // The framework leaves the browser's parts unnamed (its go-up button reads "up"): each is
    // named as the desktop's choosers name theirs. The look makes the go-up button anew, so
    // this follows the look.
    for (auto* part : browser.getChildren())
    {
        if (auto* editor = dynamic_cast<juce::TextEditor*> (part))
        {
            editor->setTitle ("File name");
            // First when the window takes the keys, and first of the Tab order, as the name is
            // what one comes to type.
            editor->setExplicitFocusOrder (1);
            // The box keeps Escape from the window's Cancel: it cancels from the box too, as
            // from any other control. (Return it passes to the browser, which saves.)
            editor->onEscapeKey = [this] { cancel(); };
            nameEditor = editor;
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*> (part))
            box->setTitle ("Folder");
        else if (auto* list = dynamic_cast<juce::ListBox*> (part))
            list->setTitle ("Files");
        else if (auto* button = dynamic_cast<juce::Button*> (part))
            button->setTitle ("Parent folder");
    }
}

void SaveChooserWindow::open (juce::Component& around, std::function<void (const juce::File&)> dismissed)
{
    centreWithDefaultSize (&around);
    // The window itself takes no keys: the focus it gets goes on to the name box.
    setWantsKeyboardFocus (false);
    juce::Component::SafePointer<SaveChooserWindow> self (this);
    enterModalState (true, juce::ModalCallbackFunction::create ([self, dismissed = std::move (dismissed)] (int result) {
                         dismissed (self != nullptr && result != 0 ? self->browser.getSelectedFile (0) : juce::File());
                     }),
                     false);
    if (nameEditor != nullptr)
        nameEditor->grabKeyboardFocus();
}

int SaveChooserWindow::getDesktopWindowStyleFlags() const
{
    return juce::FileChooserDialogBox::getDesktopWindowStyleFlags() | juce::ComponentPeer::windowHasCloseButton;
}

void SaveChooserWindow::userTriedToCloseWindow()
{
    // The frame's close button cancels, as Cancel and Escape do.
    cancel();
}

void SaveChooserWindow::cancel()
{
    // The framework's box ends, unanswered, when it hides, as its own Cancel has it.
    setVisible (false);
}

std::unique_ptr<juce::AccessibilityHandler> SaveChooserWindow::createAccessibilityHandler()
{
    // The framework's chooser box is a plain window; a screen reader announces this one as the
    // dialog it is, as it does the desktop's own save dialogs.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::dialogWindow);
}
