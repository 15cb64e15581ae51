#include "app/MobileRoot.h"

#include <cstdio>
#include <cstdlib>

// tessel-root-layout W H: where the root of a W x H window puts its pinned band and start
// button, as shell assignments for the end-to-end scripts, so that they click and read the
// places the program computes instead of a copy of its arithmetic.
int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: tessel-root-layout WIDTH HEIGHT\n");
        return 2;
    }
    const juce::Rectangle<int> root (std::atoi (argv[1]), std::atoi (argv[2]));
    const auto button = MobileRoot::startButtonBounds (root);
    std::printf ("BAND_Y=%d BUTTON_X=%d BUTTON_Y=%d BUTTON_W=%d BUTTON_H=%d\n",
                 root.getBottom() - std::min (MobileRoot::bandHeight, root.getHeight()),
                 button.getX(), button.getY(), button.getWidth(), button.getHeight());
    return 0;
}
