/*
 * Imitates a desktop window in memory, so tests can see which areas were repainted and what the
 * window then shows. Components report areas to repaint, which gather them until
 * performAnyPendingRepaintsNow paints them and merges the result into the kept pixels.
 * OffscreenWindow supplies this peer when it goes on the desktop.
 */
#include "support/OffscreenPeer.h"

#include <utility>

namespace testing_support
{
OffscreenPeer::OffscreenPeer (juce::Component& c, int styleFlags)
    : juce::ComponentPeer (c, styleFlags),
      bounds (c.getBounds())
{
}

void OffscreenPeer::setBounds (const juce::Rectangle<int>& newBounds, bool isNowFullScreen)
{
    // Stored before the notification, because the framework reads the new bounds back through
    // getBounds.
    bounds = newBounds;
    fullScreen = isNowFullScreen;
    handleMovedOrResized();
}

void OffscreenPeer::setMinimised (bool shouldBeMinimised)
{
    minimised = shouldBeMinimised;
    if (! minimised)
        handleBroughtToFront();
}

void OffscreenPeer::repaint (const juce::Rectangle<int>& area)
{
    toRepaint.add (area.getIntersection (bounds.withZeroOrigin()));
}

void OffscreenPeer::performAnyPendingRepaintsNow()
{
    // Emptied before painting, so areas requested while painting wait for the next call.
    painted = std::exchange (toRepaint, {});
    if (painted.isEmpty())
        return;

    // A new size starts from a blank image; a move alone keeps the old pixels.
    if (pixels.getBounds() != bounds.withZeroOrigin())
        pixels = juce::Image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);

    // As the X11 window does: the areas are painted into an image of their bounding box,
    // each starting transparent, under a clip of exactly those areas, and copied to the window.
    const auto box = painted.getBounds();
    juce::Image work (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
    auto local = painted;
    // Moves the areas into the work image: with the box at (100, 50), an area at (110, 60) lands
    // at (10, 10).
    local.offsetAll (-box.getX(), -box.getY());
    {
        const auto context = getComponent().getLookAndFeel().createGraphicsContext (work, -box.getPosition(), local);
        handlePaint (*context);
    }
    // Drawing blends, so without this clearing the old pixels would show through wherever the new
    // ones are transparent.
    for (const auto& area : painted)
        pixels.clear (area);
    juce::Graphics window (pixels);
    window.reduceClipRegion (painted);
    window.drawImageAt (work, box.getX(), box.getY());
}

OffscreenWindow::OffscreenWindow (juce::Component* content, int width, int height)
    : juce::DocumentWindow ("Tessel Serovin", juce::Colour (0xFFF5F3EB), juce::DocumentWindow::allButtons, false)
{
    setUsingNativeTitleBar (true);
    setContentOwned (content, false);
    setResizable (true, false);
    setSize (width, height);
    // Creates the peer through createNewPeer. The base constructor is told not to do this, since
    // the override is not yet in effect while it runs.
    addToDesktop();
    setVisible (true);
    peer().performAnyPendingRepaintsNow();
}

OffscreenPeer& OffscreenWindow::peer() const
{
    // Valid only while the window is on the desktop; without a peer this would dereference null.
    return *dynamic_cast<OffscreenPeer*> (getPeer());
}

juce::ComponentPeer* OffscreenWindow::createNewPeer (int styleFlags, void*)
{
    return new OffscreenPeer (*this, styleFlags);
}
} // namespace testing_support
