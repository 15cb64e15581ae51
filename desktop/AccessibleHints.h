#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What a screen reader should know of a control that the framework's accessibility handlers
// cannot say: that a label is the window's status line, and under which title a set of radio
// buttons forms one choice. Kept in the components' own properties, so the screen states it
// where it builds the controls and the accessibility bridge reads it wherever it walks.
namespace AccessibleHints
{
void markStatusLine (juce::Component& label);
bool isStatusLine (const juce::Component& component);

void setChoiceTitle (juce::Component& radioButton, const juce::String& title);
juce::String choiceTitle (const juce::Component& radioButton);
} // namespace AccessibleHints
