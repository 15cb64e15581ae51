#include "ui/SerovinView.h"

#include "sim/Xorshift32.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

// tessel-settings-probe show:      builds the real screen in $HOME, prints what its controls
//                                  show and what its engine holds, and destroys it (which
//                                  saves the preferences).
// tessel-settings-probe save-loop: builds the screen, prints "ready", then moves its controls
//                                  at random, each move saving the file, until it is killed.
namespace
{
struct Controls
{
    juce::Button* sounds[3] = {};
    juce::Slider* volume = nullptr;
    juce::Slider* reverb = nullptr;
    juce::Slider* delay = nullptr;
    juce::ComboBox* length = nullptr;

    explicit Controls (juce::Component& screen)
    {
        for (auto* child : screen.getChildren())
        {
            if (auto* button = dynamic_cast<juce::Button*> (child))
                for (int i = 0; i < 3; ++i)
                    if (button->getButtonText() == SESSION_SOUNDS[i].name)
                        sounds[i] = button;
            if (auto* slider = dynamic_cast<juce::Slider*> (child))
            {
                if (slider->getName() == "Volume") volume = slider;
                if (slider->getName() == "Reverb") reverb = slider;
                if (slider->getName() == "Delay") delay = slider;
            }
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                length = box;
        }
    }

    bool complete() const
    {
        return sounds[0] != nullptr && sounds[1] != nullptr && sounds[2] != nullptr && volume != nullptr
               && reverb != nullptr && delay != nullptr && length != nullptr;
    }

    // The index of the one sound that is on, or -1 when none or several are.
    int sound() const
    {
        int on = -1, count = 0;
        for (int i = 0; i < 3; ++i)
            if (sounds[i]->getToggleState())
            {
                on = i;
                ++count;
            }
        return count == 1 ? on : -1;
    }
};

int show (SerovinView& screen)
{
    Controls c (screen);
    if (! c.complete())
    {
        std::printf ("controls not found\n");
        return 3;
    }
    std::printf ("screen sound=%d length=%d volume=%g reverb=%g delay=%g\n", c.sound(), c.length->getSelectedId(),
                 c.volume->getValue(), c.reverb->getValue(), c.delay->getValue());
    auto& e = screen.getAudioEngine();
    std::printf ("engine sound=%d minutes=%d volume=%.9g reverb=%.9g delay=%.9g\n", (int) e.sound.load(), (int) e.minutes.load(),
                 (double) e.volume.load(), (double) e.reverb.load(), (double) e.delay.load());
    return 0;
}

int saveLoop (juce::Component& screen)
{
    Controls c (screen);
    if (! c.complete())
        return 3;
    std::printf ("ready\n");
    std::fflush (stdout);

    uint32_t dice = (uint32_t) getpid() * 2654435761u + 1u;
    auto roll = [&dice] (int n) { return (int) ((dice = tessel::xorshift32 (dice)) % (uint32_t) n); };
    // Bounded, so a probe that is never killed does not outlive its test.
    for (int move = 0; move < 200000; ++move)
    {
        switch (roll (5))
        {
            case 0: c.volume->setValue (roll (101), juce::sendNotificationSync); break;
            case 1: c.reverb->setValue (roll (101), juce::sendNotificationSync); break;
            case 2: c.delay->setValue (roll (101), juce::sendNotificationSync); break;
            case 3: c.length->setSelectedId (1 + roll (4), juce::sendNotificationSync); break;
            default: c.sounds[roll (3)]->setToggleState (true, juce::sendNotificationSync); break;
        }
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const bool loop = argc == 2 && std::strcmp (argv[1], "save-loop") == 0;
    if (! loop && ! (argc == 2 && std::strcmp (argv[1], "show") == 0))
    {
        std::fprintf (stderr, "usage: tessel-settings-probe show|save-loop\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    auto screen = std::make_unique<SerovinView>();
    const int result = loop ? saveLoop (*screen) : show (*screen);
    screen.reset();
    std::fflush (stdout);
    return result;
}
