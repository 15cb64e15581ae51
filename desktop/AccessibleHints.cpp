/*
 * Each hint is a named property on the component itself, so it needs no separate table and goes
 * when the component does.
 */
#include "desktop/AccessibleHints.h"

namespace
{
const juce::Identifier statusLineKey ("accessibleStatusLine");
const juce::Identifier choiceTitleKey ("accessibleChoiceTitle");
} // namespace

void AccessibleHints::markStatusLine (juce::Component& label)
{
    label.getProperties().set (statusLineKey, true);
}

bool AccessibleHints::isStatusLine (const juce::Component& component)
{
    // An unmarked component gives a void var, which converts to false.
    return component.getProperties()[statusLineKey];
}

void AccessibleHints::setChoiceTitle (juce::Component& radioButton, const juce::String& title)
{
    radioButton.getProperties().set (choiceTitleKey, title);
}

juce::String AccessibleHints::choiceTitle (const juce::Component& radioButton)
{
    return radioButton.getProperties()[choiceTitleKey].toString();
}
