#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Every test runs with the framework initialised for GUI use (message manager on this
// thread, fonts available), as the application would; no window is put on screen.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    // Headless on purpose: without DISPLAY the framework would try ":0", which on a shared
    // machine may be somebody's running X server. A name that cannot be parsed never connects.
#if ! defined(_WIN32)
    setenv ("DISPLAY", ":none", 1);
#endif
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
