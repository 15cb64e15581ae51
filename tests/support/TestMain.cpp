#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test runs with the framework initialised for GUI use (message manager on this
// thread, fonts available), as the application would; no window is put on screen.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
