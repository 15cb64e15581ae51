#pragma once

#include "ui/ScreenLayout.h"
#include "ui/SerovinView.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The window's content: the session screen in a vertically scrolling, centred column,
// with the screen's start button pinned in a band below it so that it stays in view.
// Named, as in the project's design documents, for the phone-like column it lays the screen out in.
class MobileRoot : public juce::Component
{
public:
    MobileRoot();

    void paint (juce::Graphics& g) override;
    void resized() override;

    SerovinView* getView() const noexcept { return view; }

    // The band at the bottom that holds the start button, and where the button goes in a
    // root of the given bounds (the end-to-end scripts click and read it there too).
    static constexpr int bandHeight = 82;
    // The window's size when it opens: the phone's width, and the height that the scrolling
    // column above the band shows of the screen.
    static constexpr int openingWidth = ScreenLayout::phoneWidth;
    static constexpr int openingHeight = 780;
    static juce::Rectangle<int> startButtonBounds (juce::Rectangle<int> bounds) noexcept;

    // The scrolling column in a root of the given bounds, and the screen inside it, scrolled to
    // its top, beside a scroll bar of the given thickness.
    static juce::Rectangle<int> viewportBounds (juce::Rectangle<int> bounds) noexcept;
    static juce::Rectangle<int> screenBounds (juce::Rectangle<int> bounds, int scrollBarThickness) noexcept;

private:
    juce::Viewport viewport { juce::String() };
    SerovinView* view = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MobileRoot)
};
