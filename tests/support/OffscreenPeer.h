#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testing_support
{
// A desktop window without a windowing system. It keeps what the window shows in an image
// and, like the framework's X11 window, collects the areas that components ask to be
// repainted and, when told to, paints only those into an image of their bounding box and
// copies them over the pixels from before. Minimising
// and restoring behave as under a window manager: nothing is reported when the window goes,
// and restoring maps it again, which brings it to the front, and leaves its old pixels.
class OffscreenPeer : public juce::ComponentPeer
{
public:
    OffscreenPeer (juce::Component& component, int styleFlags);

    // Paints what has been asked for since the last paint into `shown`.
    void performAnyPendingRepaintsNow() override;

    const juce::Image& shown() const noexcept { return pixels; }
    const juce::RectangleList<int>& pending() const noexcept { return toRepaint; }
    const juce::RectangleList<int>& lastPainted() const noexcept { return painted; }

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool shouldBeVisible) override { visible = shouldBeVisible; }
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool isNowFullScreen) override;
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;
    void setMinimised (bool shouldBeMinimised) override;
    // Restores a minimised window the way some systems do, without bringing it to the front.
    void restoreUnannounced() noexcept { minimised = false; }
    bool isMinimised() const override { return minimised; }
    void setFullScreen (bool shouldBeFullScreen) override { fullScreen = shouldBeFullScreen; }
    bool isFullScreen() const override { return fullScreen; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> localPos, bool) const override { return bounds.withZeroOrigin().contains (localPos); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return OptionalBorderSize { juce::BorderSize<int>() }; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override { handleBroughtToFront(); }
    void toBehind (juce::ComponentPeer*) override {}
    // The window has the keyboard only when a test gives it, as a window manager would.
    void setFocused (bool hasKeyboard) noexcept { focused = hasKeyboard; }
    bool isFocused() const override { return focused; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>& area) override;
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

private:
    juce::Rectangle<int> bounds;
    bool visible = false, minimised = false, fullScreen = false, focused = false;
    juce::RectangleList<int> toRepaint, painted;
    juce::Image pixels;
};

// A top-level window like the application's, put on the desktop through an OffscreenPeer.
class OffscreenWindow : public juce::DocumentWindow
{
public:
    // Shows `content` (owned) at `width` by `height`.
    OffscreenWindow (juce::Component* content, int width, int height);

    OffscreenPeer& peer() const;

private:
    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override;
};
} // namespace testing_support
