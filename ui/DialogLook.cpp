#include "ui/DialogLook.h"

#include "ui/Palette.h"

#include <utility>

DialogLook::DialogLook()
{
    setColourScheme (getLightColourScheme());
    const std::pair<int, juce::Colour> colours[] = {
        { juce::ResizableWindow::backgroundColourId, Palette::background() },
        { juce::Label::textColourId, Palette::heading() },
        { juce::TextButton::buttonColourId, Palette::button() },
        { juce::TextButton::buttonOnColourId, Palette::accent() },
        { juce::TextButton::textColourOffId, Palette::controlText() },
        { juce::TextButton::textColourOnId, Palette::white() },
        { juce::ComboBox::backgroundColourId, Palette::white() },
        { juce::ComboBox::textColourId, Palette::controlText() },
        { juce::ComboBox::outlineColourId, Palette::outline() },
        { juce::ComboBox::arrowColourId, Palette::controlText() },
        { juce::ComboBox::focusedOutlineColourId, Palette::accent() },
        { juce::PopupMenu::backgroundColourId, Palette::white() },
        { juce::PopupMenu::textColourId, Palette::controlText() },
        { juce::PopupMenu::highlightedBackgroundColourId, Palette::accent() },
        { juce::PopupMenu::highlightedTextColourId, Palette::white() },
        { juce::ListBox::backgroundColourId, Palette::white() },
        { juce::ListBox::outlineColourId, Palette::outline() },
        { juce::ListBox::textColourId, Palette::controlText() },
        { juce::ToggleButton::textColourId, Palette::controlText() },
        { juce::ToggleButton::tickColourId, Palette::accent() },
        { juce::ToggleButton::tickDisabledColourId, Palette::secondary() },
        { juce::ScrollBar::thumbColourId, Palette::outline() },
        // The file chooser's own parts: its name box, its folder box and its list of files.
        { juce::TextEditor::backgroundColourId, Palette::white() },
        { juce::TextEditor::textColourId, Palette::controlText() },
        { juce::TextEditor::highlightColourId, Palette::halo() },
        { juce::TextEditor::highlightedTextColourId, Palette::controlText() },
        { juce::TextEditor::outlineColourId, Palette::outline() },
        { juce::TextEditor::focusedOutlineColourId, Palette::accent() },
        { juce::CaretComponent::caretColourId, Palette::controlText() },
        { juce::FileBrowserComponent::currentPathBoxBackgroundColourId, Palette::white() },
        { juce::FileBrowserComponent::currentPathBoxTextColourId, Palette::controlText() },
        { juce::FileBrowserComponent::currentPathBoxArrowColourId, Palette::controlText() },
        { juce::FileBrowserComponent::filenameBoxBackgroundColourId, Palette::white() },
        { juce::FileBrowserComponent::filenameBoxTextColourId, Palette::controlText() },
        { juce::DirectoryContentsDisplayComponent::highlightColourId, Palette::accent() },
        { juce::DirectoryContentsDisplayComponent::textColourId, Palette::controlText() },
        { juce::DirectoryContentsDisplayComponent::highlightedTextColourId, Palette::white() },
        { juce::FileChooserDialogBox::titleTextColourId, Palette::heading() },
        { juce::AlertWindow::backgroundColourId, Palette::background() },
        { juce::AlertWindow::textColourId, Palette::heading() },
        { juce::AlertWindow::outlineColourId, Palette::outline() },
    };
    for (const auto& [id, colour] : colours)
        setColour (id, colour);
}
