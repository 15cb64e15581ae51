#include "app/MobileRoot.h"

#include "ui/Palette.h"

#include <algorithm>

MobileRoot::MobileRoot()
{
    view = new SerovinView();
    viewport.setViewedComponent (view, true);
    viewport.setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (viewport);
    // A component has one parent: the button leaves the screen's children but stays its member.
    addAndMakeVisible (view->startButton);
    // The root fills all of itself: the window need not draw behind it.
    setOpaque (true);
}

void MobileRoot::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background());
}

juce::Rectangle<int> MobileRoot::startButtonBounds (juce::Rectangle<int> bounds) noexcept
{
    const int w = bounds.getWidth();
    const int band = std::min (bandHeight, bounds.getHeight());
    const int buttonWidth = std::min (w, 408) - 48;
    const int innerWidth = std::max (0, w - 48);
    const int innerHeight = std::max (0, band - 16);
    return { bounds.getX() + 24 + (innerWidth - buttonWidth) / 2,
             bounds.getBottom() - band + 8 + (innerHeight - 60) / 2,
             buttonWidth, 60 };
}

void MobileRoot::resized()
{
    const auto bounds = getLocalBounds();
    const int x = bounds.getX();
    const int y = bounds.getY();
    const int w = bounds.getWidth();
    const int h = bounds.getHeight();

    const int viewHeight = h - std::min (bandHeight, h);

    const int columnWidth = std::min (820, w);
    viewport.setBounds (x + (w - columnWidth) / 2, y, columnWidth, viewHeight);

    // The screen lays out its own children here, the start button among them; the
    // placement below must come after it to hold.
    view->setSize (std::max (250, columnWidth - viewport.getScrollBarThickness()), std::max (836, viewHeight));

    view->startButton.setBounds (startButtonBounds (bounds));
}
