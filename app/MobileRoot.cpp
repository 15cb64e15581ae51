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
    viewport.setBounds (viewportBounds (bounds));

    // The screen lays out its own children here, the start button among them; the
    // placement below must come after it to hold.
    const auto screen = screenBounds (bounds, viewport.getScrollBarThickness());
    view->setSize (screen.getWidth(), screen.getHeight());

    view->startButton.setBounds (startButtonBounds (bounds));
}

juce::Rectangle<int> MobileRoot::viewportBounds (juce::Rectangle<int> bounds) noexcept
{
    const int w = bounds.getWidth();
    const int h = bounds.getHeight();
    const int viewHeight = h - std::min (bandHeight, h);
    const int columnWidth = std::min (820, w);
    return { bounds.getX() + (w - columnWidth) / 2, bounds.getY(), columnWidth, viewHeight };
}

juce::Rectangle<int> MobileRoot::screenBounds (juce::Rectangle<int> bounds, int scrollBarThickness) noexcept
{
    const auto column = viewportBounds (bounds);
    return column.withSize (std::max (250, column.getWidth() - scrollBarThickness), std::max (836, column.getHeight()));
}
