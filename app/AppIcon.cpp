/*
 * Draws the svg text centred in a square transparent image and hands it to the window's native
 * peer; text that does not parse gives a blank image, and a window without a peer is left alone.
 */
#include "app/AppIcon.h"

juce::Image AppIcon::render (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    auto xml = juce::parseXML (juce::String::fromUTF8 (svg));
    auto drawing = xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
    if (drawing != nullptr)
    {
        juce::Graphics g (image);
        drawing->drawWithin (g, juce::Rectangle<float> ((float) size, (float) size),
                             juce::RectanglePlacement::centred, 1.0f);
    }
    return image;
}

void AppIcon::showOn (juce::Component& window)
{
    if (auto* peer = window.getPeer())
        peer->setIcon (render (128));
}
