#include "ui/KeyFocusOutline.h"

#include "ui/CalmOutline.h"

void KeyFocusOutline::follow (juce::Component& focused)
{
    outline = nullptr;
    if (lastKeyTime > juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime())
    {
        outline = std::make_unique<juce::FocusOutline> (std::make_unique<CalmOutline>());
        outline->setOwner (&focused);
    }
}
