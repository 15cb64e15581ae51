/*
 * Sends keys to a KeyboardAccess attached to the whole MobileRoot and watches the effects: clicks
 * on the start button, calls of the quit callback, and the engine's command and status. A test
 * that needs the button opens a fake device first, since the button is disabled without one. A
 * click sets the command, playing the device lets the engine act on it, and pumping lets the view
 * follow, so the tests keep to that order.
 */
#include "app/KeyboardAccess.h"
#include "app/MobileRoot.h"
#include "support/FakeOutputDevice.h"
#include "support/GuiFixture.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// The window's content as the application shows it, with the keyboard attached at its top.
// Headless nothing can hold the focus, so every key arrives where the window would get it
// with nothing focused: at the top, as `press` delivers it.
class Keyboard : public testing_support::GuiFixture, private juce::Button::Listener
{
protected:
    Keyboard()
    {
        root.setSize (390, 780);
        view().startButton.addListener (this);
    }

    // Runs before the members are destroyed, so the button in root's view still exists.
    ~Keyboard() override { view().startButton.removeListener (this); }

    SerovinView& view() { return *root.getView(); }
    SerovinEngine& engine() { return view().getAudioEngine(); }

    testing_support::FakeOutputDevice& openDevice()
    {
        auto* device = testing_support::openFakeOutput (view().getDeviceManager());
        EXPECT_NE (device, nullptr);
        // Waits for the view to enable the button, because Space on a disabled one clicks nothing.
        EXPECT_TRUE (pumpUntil ([this] { return view().startButton.isEnabled(); }));
        return *device;
    }

    // Returns whether the key was used up. Pumping afterwards lets a click that arrives as a
    // message be counted before the test looks.
    bool press (const juce::KeyPress& key)
    {
        const auto used = keys.keyPressed (key, &root);
        pump (30);
        return used;
    }

    // Reports that a key went up. Without it a second Space counts as the repeat of a held key and
    // does not click.
    void release() { keys.keyStateChanged (false, &root); }

    void pressSpace()
    {
        release();
        EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::spaceKey)));
    }

    static bool pumpUntil (const std::function<bool()>& done)
    {
        for (int i = 0; i < 200 && ! done(); ++i)
            pump (10);
        return done();
    }

    testing_support::TemporaryHome home;
    MobileRoot root;
    int clicks = 0;
    int quits = 0;
    // Declared last, so it is destroyed before the root, button and counter it refers to.
    KeyboardAccess keys { root, view().startButton, [this] { ++quits; } };

private:
    void buttonClicked (juce::Button*) override { ++clicks; }
};

const juce::KeyPress space (juce::KeyPress::spaceKey);
} // namespace

// Follows one session round: a click gives command 1 and status 1, the next command 2 and status
// 2, and after the fade status 0 allows a new start.
TEST_F (Keyboard, SpaceIsAClickOnTheStartButtonOncePerPress)
{
    auto& device = openDevice();

    EXPECT_TRUE (press (space));
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (engine().command.load(), 1);
    EXPECT_TRUE (press (space)) << "a held Space repeats";
    EXPECT_EQ (clicks, 1) << "the repeat clicked again";

    device.play (0.05);
    ASSERT_EQ (engine().status.load(), 1);
    ASSERT_TRUE (pumpUntil ([this] { return view().startButton.getButtonText() == "Stop"; }));
    pressSpace();
    EXPECT_EQ (clicks, 2);
    EXPECT_EQ (engine().command.load(), 2);

    device.play (0.05);
    ASSERT_EQ (engine().status.load(), 2);
    ASSERT_TRUE (pumpUntil ([this] { return ! view().startButton.isEnabled(); }));
    // pressSpace() expects the key to be used even now: a disabled button stops the click, not the
    // capture of Space.
    pressSpace();
    EXPECT_EQ (clicks, 2) << "Space pressed the disabled button while the session fades";
    EXPECT_EQ (engine().command.load(), 0);

    // Plays long enough for the fade to end and the status to return to 0.
    device.play (3.1);
    ASSERT_EQ (engine().status.load(), 0);
    ASSERT_TRUE (pumpUntil ([this] { return view().startButton.isEnabled(); }));
    pressSpace();
    EXPECT_EQ (clicks, 3);
    EXPECT_EQ (engine().command.load(), 1);
}

TEST_F (Keyboard, SpaceDoesNothingWithoutADevice)
{
    ASSERT_TRUE (pumpUntil ([this] { return ! view().startButton.isEnabled(); }));
    EXPECT_TRUE (press (space));
    EXPECT_EQ (clicks, 0);
    EXPECT_EQ (engine().command.load(), 0);
}

TEST_F (Keyboard, CtrlQQuitsAndOtherKeysAreLeftToTheWindow)
{
    // Modifiers must match exactly: Shift with Space is no click, and Q quits neither alone nor
    // with Alt.
    const juce::KeyPress ignored[] = {
        juce::KeyPress ('q'),
        juce::KeyPress ('q', juce::ModifierKeys::altModifier, 0),
        juce::KeyPress ('w', juce::ModifierKeys::ctrlModifier, 0),
        juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0),
        juce::KeyPress (juce::KeyPress::returnKey),
        juce::KeyPress (juce::KeyPress::downKey),
    };
    for (const auto& key : ignored)
        EXPECT_FALSE (press (key)) << key.getTextDescription();
    EXPECT_EQ (quits, 0);
    EXPECT_EQ (clicks, 0);

    EXPECT_TRUE (press (juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (quits, 1);
}

TEST_F (Keyboard, TabReachesEveryControlInScreenOrderEachWithATitle)
{
    // The traverser passes over disabled components, so without a device "Start" would be absent
    // from the list.
    openDevice();
    const auto traverser = root.createKeyboardFocusTraverser();
    juce::StringArray titles;
    // A button without a title of its own is named by its caption, as the framework's
    // accessibility handler names it: the start button's name follows Start and Stop.
    for (auto* control : traverser->getAllComponents (&root))
    {
        auto* button = dynamic_cast<juce::Button*> (control);
        // A control that has no title and is no button adds an empty string, which makes the
        // comparison below fail.
        titles.add (control->getTitle().isEmpty() && button != nullptr ? button->getButtonText() : control->getTitle());
    }

    EXPECT_EQ (titles, juce::StringArray ({ "Still water", "Warm light", "Night sky", "Volume", "Reverb",
                                            "Delay", "Session length", "Choose speakers...", "Start" }));
    EXPECT_TRUE (view().startButton.getTitle().isEmpty());
    EXPECT_TRUE (view().startButton.getTooltip().contains ("Space"));
}
