#include "app/MobileRoot.h"
#include "ui/ScreenLayout.h"

#include <cstdio>
#include <cstdlib>

// tessel-root-layout W H: where the root of a W x H window puts its pinned band and start
// button, and where the screen in its column, scrolled to the top, puts its controls and
// texts, as shell assignments for the end-to-end scripts, so that they click and read the
// places the program computes instead of a copy of its arithmetic.
namespace
{
void print (const char* name, juce::Rectangle<int> r)
{
    std::printf ("%s_X=%d %s_Y=%d %s_W=%d %s_H=%d\n", name, r.getX(), name, r.getY(), name, r.getWidth(), name,
                 r.getHeight());
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: tessel-root-layout WIDTH HEIGHT\n");
        return 2;
    }
    const juce::Rectangle<int> root (std::atoi (argv[1]), std::atoi (argv[2]));
    std::printf ("BAND_Y=%d\n", root.getBottom() - std::min (MobileRoot::bandHeight, root.getHeight()));
    print ("BUTTON", MobileRoot::startButtonBounds (root));

    // The column's scroll bar is as thick as the framework's look draws it.
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto screen = MobileRoot::screenBounds (root, juce::Viewport().getScrollBarThickness());
    const ScreenLayout layout (screen.getWidth());
    const auto place = [&] (juce::Rectangle<int> r) { return r + screen.getPosition(); };
    print ("TITLE", place (layout.title));
    print ("STATUS", place (layout.statusLabel));
    print ("SPEAKERS", place (layout.speakersButton));
    print ("LENGTH", place (layout.lengthBox));
    const char* const sounds[] = { "SOUND0", "SOUND1", "SOUND2" };
    for (int i = 0; i < sessionSoundCount; ++i)
        print (sounds[i], place (layout.soundButtons[i]));
    // Volume, reverb and delay.
    const char* const sliders[] = { "SLIDER0", "SLIDER1", "SLIDER2" };
    const char* const values[] = { "VALUE0", "VALUE1", "VALUE2" };
    for (int i = 0; i < 3; ++i)
    {
        print (sliders[i], place (layout.sliders[i]));
        print (values[i], place (layout.values[i]));
    }
    return 0;
}
