#include "ui/KeyFocusOutline.h"

#include "ui/CalmOutline.h"

KeyFocusOutline::KeyFocusOutline (juce::Component& followed) : window (&followed)
{
    window->addKeyListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

KeyFocusOutline::~KeyFocusOutline()
{
    if (window == nullptr)
        return;
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    window->removeKeyListener (this);
}

void KeyFocusOutline::follow (juce::Component& focused)
{
    outline = nullptr;
    if (lastKeyTime > juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime())
    {
        outline = std::make_unique<juce::FocusOutline> (std::make_unique<CalmOutline>());
        outline->setOwner (&focused);
    }
}

bool KeyFocusOutline::keyPressed (const juce::KeyPress&, juce::Component*)
{
    noteKey();
    return false;
}

void KeyFocusOutline::globalFocusChanged (juce::Component* focused)
{
    if (focused != nullptr && window->isParentOf (focused))
        follow (*focused);
}
