#include "app/MobileRoot.h"
#include "ui/ScreenLayout.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// tessel-root-layout W H: where the root of a W x H window puts its pinned band and start
// button, and where the screen in its column, scrolled to the top, puts its controls and
// texts, as shell assignments for the end-to-end scripts, so that they click and read the
// places the program computes instead of a copy of its arithmetic.
namespace
{
void print (const std::string& place, juce::Rectangle<int> r)
{
    const char* name = place.c_str();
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
    const auto circle = layout.circleCentre.roundToInt() + screen.getPosition();
    std::printf ("CIRCLE_X=%d CIRCLE_Y=%d\n", circle.x, circle.y);
    print ("STATUS", place (layout.statusLabel));
    print ("SPEAKERS", place (layout.speakersButton));
    print ("LENGTH", place (layout.lengthBox));
    for (int i = 0; i < sessionSoundCount; ++i)
        print ("SOUND" + std::to_string (i), place (layout.soundButtons[i]));
    // Volume, reverb and delay.
    for (int i = 0; i < sessionAmountCount; ++i)
    {
        print ("SLIDER" + std::to_string (i), place (layout.sliders[i]));
        print ("VALUE" + std::to_string (i), place (layout.values[i]));
    }
    return 0;
}
