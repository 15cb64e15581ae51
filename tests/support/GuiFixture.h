#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace testing_support
{
// Components are built, sized and painted off screen; the framework is initialised
// for GUI by the test runner's main.
class GuiFixture : public ::testing::Test
{
protected:
    // Paints `component` at its current size into an ARGB image.
    static juce::Image paint (juce::Component& component)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()),
                           juce::jmax (1, component.getHeight()), true);
        juce::Graphics g (image);
        component.paintEntireComponent (g, false);
        return image;
    }

    // Runs the message loop for a while, so timers fire and async calls are delivered.
    static void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }
};
} // namespace testing_support
