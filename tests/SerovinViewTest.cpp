#include "support/ScreenFixture.h"

#include <gtest/gtest.h>

#include <vector>

using testing_support::FakeOutputDevice;

namespace
{
class SessionScreen : public testing_support::ScreenFixture
{
protected:
    juce::Slider& slider (const char* name) { return named<juce::Slider> (name); }
    juce::ComboBox& lengthBox() { return named<juce::ComboBox> ("Session length"); }
    juce::TextButton& startButton() { return screen().startButton; }

    // Start pressed through to the device: once the engine has taken `command`, the device
    // plays a little and the screen looks again. False when the engine never took it.
    bool pressStartAndPlay (testing_support::FakeOutputDevice& device, int command)
    {
        startButton().triggerClick();
        if (! pumpUntil ([&] { return engine().command.load() == command; }))
            return false;
        device.play (0.05);
        screen().tick();
        return true;
    }
};

using Bounds = juce::Rectangle<int>;

struct LayoutCase
{
    int width;
    Bounds sounds[3], volume, reverb, delay, length, start, speakers, status;
};

// Below 600 the controls span the width less 24 on both sides: 390 - 48 = 342 and 599 - 48 = 551.
// From 600 the column is the width less 48, at most 720, so 600 gives 552, and 820 gives 720 with
// its left edge at (820 - 720) / 2 = 50. The rows 599 and 600 pin the switch.
TEST_F (SessionScreen, LaysOutNarrowBelow600AndInACentredColumnFrom600)
{
    // In the wide rows a sound button is a third of the column less 12, 552 / 3 - 12 = 172; a
    // slider starts 90 in and is 180 narrower than the column, 720 - 180 = 540; the length box
    // fills the right half, from 50 + 360 = 410. The start and speakers buttons keep widths of 304
    // and 270 around the screen's centre, as in 820 / 2 - 152 = 258.
    const LayoutCase cases[] = {
        { 390,
          { { 24, 258, 342, 48 }, { 24, 314, 342, 48 }, { 24, 370, 342, 48 } },
          { 24, 466, 342, 44 }, { 24, 566, 342, 44 }, { 24, 656, 342, 44 }, { 24, 744, 342, 48 },
          { 24, 638, 342, 60 }, { 24, 798, 342, 32 }, { 24, 194, 342, 34 } },
        { 599,
          { { 24, 258, 551, 48 }, { 24, 314, 551, 48 }, { 24, 370, 551, 48 } },
          { 24, 466, 551, 44 }, { 24, 566, 551, 44 }, { 24, 656, 551, 44 }, { 24, 744, 551, 48 },
          { 24, 638, 551, 60 }, { 24, 798, 551, 32 }, { 24, 194, 551, 34 } },
        { 600, // column 552 at 24, thirds of 184
          { { 24, 290, 172, 54 }, { 208, 290, 172, 54 }, { 392, 290, 172, 54 } },
          { 114, 390, 372, 44 }, { 114, 472, 372, 44 }, { 114, 546, 372, 44 }, { 300, 632, 276, 50 },
          { 148, 562, 304, 64 }, { 165, 710, 270, 36 }, { 24, 220, 552, 34 } },
        { 820, // column 720 at 50, thirds of 240
          { { 50, 290, 228, 54 }, { 290, 290, 228, 54 }, { 530, 290, 228, 54 } },
          { 140, 390, 540, 44 }, { 140, 472, 540, 44 }, { 140, 546, 540, 44 }, { 410, 632, 360, 50 },
          { 258, 562, 304, 64 }, { 275, 710, 270, 36 }, { 50, 220, 720, 34 } },
        { 1001, // odd width: left and the centre truncate
          { { 140, 290, 228, 54 }, { 380, 290, 228, 54 }, { 620, 290, 228, 54 } },
          { 230, 390, 540, 44 }, { 230, 472, 540, 44 }, { 230, 546, 540, 44 }, { 500, 632, 360, 50 },
          { 348, 562, 304, 64 }, { 365, 710, 270, 36 }, { 140, 220, 720, 34 } },
    };

    const char* const soundNames[] = { "Still water", "Warm light", "Night sky" };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        screen().setSize (c.width, 836);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (button (soundNames[i]).getBounds(), c.sounds[i]) << soundNames[i];
        EXPECT_EQ (slider ("Volume").getBounds(), c.volume);
        EXPECT_EQ (slider ("Reverb").getBounds(), c.reverb);
        EXPECT_EQ (slider ("Delay").getBounds(), c.delay);
        EXPECT_EQ (lengthBox().getBounds(), c.length);
        EXPECT_EQ (startButton().getBounds(), c.start);
        EXPECT_EQ (button ("Choose speakers...").getBounds(), c.speakers);
        EXPECT_EQ (statusLabel().getBounds(), c.status);
    }
}

TEST_F (SessionScreen, IsBuiltWithItsControlsInOrderAndStartsTicking)
{
    auto& s = screen();
    EXPECT_EQ (s.getWidth(), 390);
    EXPECT_EQ (s.getHeight(), 820);
    EXPECT_TRUE (s.isTimerRunning());
    EXPECT_EQ (s.getTimerInterval(), 50);

    std::vector<juce::Component*> expected { &button ("Still water"), &button ("Warm light"), &button ("Night sky"),
                                             &startButton(), &slider ("Volume"), &slider ("Reverb"),
                                             &slider ("Delay"), &lengthBox(), &button ("Choose speakers..."),
                                             &statusLabel() };
    // With equal counts the loop below covers the whole child list, so an extra child cannot go
    // unnoticed.
    ASSERT_EQ (s.getNumChildComponents(), (int) expected.size());
    for (int i = 0; i < (int) expected.size(); ++i)
        EXPECT_EQ (s.getChildComponent (i), expected[(size_t) i]) << "child " << i;

    EXPECT_NE (dynamic_cast<CalmLook*> (&s.getLookAndFeel()), nullptr);
    EXPECT_EQ (statusLabel().getText(), "");
    EXPECT_EQ (statusLabel().getFont().getHeight(), 21.0f);
    EXPECT_EQ (statusLabel().findColour (juce::Label::textColourId), juce::Colour (0xFF234B43));
    EXPECT_EQ (statusLabel().getJustificationType(), juce::Justification::centred);

    EXPECT_EQ (startButton().getButtonText(), "Start");
    EXPECT_EQ (startButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xFF32695E));
    EXPECT_EQ (startButton().findColour (juce::TextButton::textColourOffId), juce::Colours::white);

    for (auto* name : { "Still water", "Warm light", "Night sky" })
    {
        EXPECT_TRUE (button (name).getClickingTogglesState());
        // A shared non-zero group id makes the buttons exclusive: switching one on switches the
        // others off.
        EXPECT_EQ (button (name).getRadioGroupId(), 1);
    }

    EXPECT_EQ (slider ("Volume").getTooltip(), "Move left for quieter sound.");
    EXPECT_EQ (slider ("Reverb").getTooltip(), "Reverb amount. Left is off; right adds more.");
    EXPECT_EQ (slider ("Delay").getTooltip(), "Delay amount. Left is off; right adds more.");
    for (auto* name : { "Volume", "Reverb", "Delay" })
    {
        auto& amount = slider (name);
        EXPECT_EQ (amount.getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_EQ (amount.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ (amount.getMinimum(), 0.0);
        EXPECT_EQ (amount.getMaximum(), 100.0);
        EXPECT_EQ (amount.getInterval(), 1.0);
    }

    const juce::StringArray lengths { "10 minutes", "20 minutes", "30 minutes", "No time limit" };
    ASSERT_EQ (lengthBox().getNumItems(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (lengthBox().getItemText (i), lengths[i]);
        // Ids start at 1 because a combo box uses 0 for no selection.
        EXPECT_EQ (lengthBox().getItemId (i), i + 1);
    }
}

TEST_F (SessionScreen, TakesItsInitialStatesFromTheEngineDefaultsWithoutFiringAHandler)
{
    EXPECT_TRUE (button ("Still water").getToggleState());
    EXPECT_FALSE (button ("Warm light").getToggleState());
    EXPECT_FALSE (button ("Night sky").getToggleState());
    // The sliders show the engine's fractions as whole percent: 0.5 becomes 50 and 0.18 becomes
    // 18.
    EXPECT_EQ (slider ("Volume").getValue(), 50.0);
    EXPECT_EQ (slider ("Reverb").getValue(), 60.0);
    EXPECT_EQ (slider ("Delay").getValue(), 18.0);
    EXPECT_EQ (lengthBox().getSelectedId(), 1);

    // A handler would have stored the slider's whole percent back and saved the file.
    EXPECT_EQ (engine().volume.load(), 0.5f);
    EXPECT_EQ (engine().delay.load(), 0.18f);
    EXPECT_EQ (engine().command.load(), 0);
    EXPECT_FALSE (home.preferencesFile().exists());
}

TEST_F (SessionScreen, ControlsStoreTheirChoiceIntoTheControlBlock)
{
    button ("Night sky").triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return engine().sound.load() == 2; }));
    EXPECT_TRUE (button ("Night sky").getToggleState());
    EXPECT_FALSE (button ("Still water").getToggleState());

    button ("Warm light").triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return engine().sound.load() == 1; }));

    slider ("Volume").setValue (37.0, juce::sendNotificationSync);
    slider ("Reverb").setValue (0.0, juce::sendNotificationSync);
    slider ("Delay").setValue (100.0, juce::sendNotificationSync);
    // Divided as double and then narrowed, so that the exact comparison meets the same rounding as
    // the stored value.
    EXPECT_EQ (engine().volume.load(), (float) (37.0 / 100.0));
    EXPECT_EQ (engine().reverb.load(), 0.0f);
    EXPECT_EQ (engine().delay.load(), 1.0f);

    EXPECT_EQ (engine().command.load(), 0) << "a choice posts no command";
}

TEST_F (SessionScreen, LengthBoxMapsItsSelectionToMinutes)
{
    // Gives the box an id outside its own four, to check the handler's answer to an unexpected
    // choice: 0 minutes, which means no limit.
    lengthBox().addItem ("beyond the list", 7);
    // Starts with 2 because id 1 is selected already and choosing it again would send no change;
    // every later row differs from the one before it. Id 0 clears the selection and falls back to
    // 10 minutes.
    const struct { int id; int minutes; } cases[] = { { 2, 20 }, { 1, 10 }, { 3, 30 }, { 4, 0 }, { 7, 0 }, { 0, 10 } };
    for (const auto& c : cases)
    {
        // No row expects -1, so a handler that did not run is noticed.
        engine().minutes.store (-1);
        lengthBox().setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (engine().minutes.load(), c.minutes) << "id " << c.id;
    }
}

TEST_F (SessionScreen, StartButtonStartsStopsAndIgnoresClicksWhileFading)
{
    // Idle (0) and complete (3) post start (1), playing (1) posts stop (2), and fading (2) posts
    // nothing, which leaves the 0 stored before the click.
    const struct { int status; int command; } cases[] = { { 0, 1 }, { 1, 2 }, { 2, 0 }, { 3, 1 } };
    for (const auto& c : cases)
    {
        engine().command.store (0);
        engine().status.store (c.status);
        startButton().onClick();
        EXPECT_EQ (engine().command.load(), c.command) << "status " << c.status;
    }
}

// One engine state and what a tick must show for it; device picks the pass in which the row runs.
struct TickCase
{
    int status;
    int minutes;
    double elapsed;
    bool device;
    const char* caption;
    bool enabled;
    const char* text;
};

TEST_F (SessionScreen, EachTickShowsTheEngineState)
{
    const TickCase cases[] = {
        { 0, 10, 0.0, false, "Start", false, "Audio is unavailable" },
        { 0, 10, 0.0, true, "Start", true, "Ready when you are" },
        { 1, 10, 0.0, true, "Stop", true, "10:00 remaining" },
        { 1, 10, 0.7, true, "Stop", true, "10:00 remaining" },
        { 1, 10, 1.0, true, "Stop", true, "9:59 remaining" },
        { 1, 20, 0.2, true, "Stop", true, "20:00 remaining" },
        { 1, 20, 2.5, true, "Stop", true, "19:58 remaining" },
        { 1, 30, 300.0, true, "Stop", true, "25:00 remaining" },
        { 1, 10, 593.0, true, "Stop", true, "0:07 remaining" },
        { 1, 10, 650.0, true, "Stop", true, "0:00 remaining" },
        { 1, 0, 4000.0, true, "Stop", true, "Take your time" },
        { 1, 10, 3.0, false, "Stop", false, "9:57 remaining" },
        { 2, 10, 590.0, true, "Finishing...", false, "Fading gently..." },
        { 2, 0, 90.0, false, "Finishing...", false, "Fading gently..." },
        { 3, 10, 600.0, true, "Start", true, "Your session is complete" },
        { 3, 20, 1200.0, false, "Start", false, "Your session is complete" },
        { 7, 10, 0.0, true, "Start", true, "Ready when you are" },
    };

    for (bool device : { false, true })
    {
        closeScreen();
        if (device)
            openDevice();
        else
            EXPECT_EQ (screen().getDeviceManager().getCurrentAudioDevice(), nullptr);

        for (const auto& c : cases)
        {
            if (c.device != device)
                continue;
            SCOPED_TRACE (testing::Message() << "status " << c.status << ", " << c.minutes << " min, "
                                             << c.elapsed << " s, device " << c.device);
            engine().status.store (c.status);
            engine().minutes.store (c.minutes);
            engine().elapsedSeconds.store (c.elapsed);
            screen().tick();
            EXPECT_EQ (startButton().getButtonText(), c.caption);
            EXPECT_EQ (startButton().isEnabled(), c.enabled);
            EXPECT_EQ (statusLabel().getText(), c.text);
        }
    }
}

TEST_F (SessionScreen, TimerDrivesTheScreenOnItsOwn)
{
    // Nothing calls timerCallback() here; the text stays empty until the running timer does.
    ASSERT_TRUE (pumpUntil ([&] { return statusLabel().getText().isNotEmpty(); }));
    EXPECT_EQ (statusLabel().getText(), "Audio is unavailable");
    EXPECT_FALSE (startButton().isEnabled());
}

TEST_F (SessionScreen, LosingTheDeviceMidPeriodFreezesTheCountdownUntilADeviceReturns)
{
    auto& device = openDevice();
    startButton().onClick();
    device.play (2.5);
    ASSERT_EQ (engine().status.load(), 1);
    screen().tick();
    EXPECT_EQ (statusLabel().getText(), "9:58 remaining");
    EXPECT_TRUE (startButton().isEnabled());

    screen().getDeviceManager().closeAudioDevice();
    for (int tick = 0; tick < 3; ++tick)
    {
        screen().tick();
        EXPECT_EQ (startButton().getButtonText(), "Stop");
        EXPECT_FALSE (startButton().isEnabled());
        EXPECT_EQ (statusLabel().getText(), "9:58 remaining");
    }

    screen().getDeviceManager().restartLastAudioDevice();
    ASSERT_NE (screen().getDeviceManager().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (engine().status.load(), 0);
    EXPECT_EQ (engine().elapsedSeconds.load(), 0.0);
    screen().tick();
    EXPECT_EQ (startButton().getButtonText(), "Start");
    EXPECT_TRUE (startButton().isEnabled());
    EXPECT_EQ (statusLabel().getText(), "Session ended: speakers lost");
}

TEST_F (SessionScreen, ASessionRunsFromStartToStopThroughTheDevice)
{
    auto& device = openDevice();
    screen().tick();
    ASSERT_TRUE (startButton().isEnabled());

    ASSERT_TRUE (pressStartAndPlay (device, 1));
    EXPECT_EQ (startButton().getButtonText(), "Stop");
    EXPECT_EQ (statusLabel().getText(), "10:00 remaining");

    ASSERT_TRUE (pressStartAndPlay (device, 2));
    EXPECT_EQ (startButton().getButtonText(), "Finishing...");
    EXPECT_EQ (statusLabel().getText(), "Fading gently...");
    EXPECT_FALSE (startButton().isEnabled());

    device.play (3.0);
    screen().tick();
    EXPECT_EQ (startButton().getButtonText(), "Start");
    EXPECT_EQ (statusLabel().getText(), "Ready when you are");
    EXPECT_TRUE (startButton().isEnabled());
}

} // namespace
