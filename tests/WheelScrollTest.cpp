#include "app/KeyboardAccess.h"
#include "app/MobileRoot.h"
#include "support/GuiFixture.h"
#include "support/HeadlessDisplay.h"
#include "support/OffscreenPeer.h"
#include "support/ScreenParts.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The application's root and keyboard in a window on an off-screen desktop, with the wheel
// and the keys delivered through the window as the display delivers them.
class Wheel : public testing_support::GuiFixture
{
protected:
    static void SetUpTestSuite() { testing_support::provideHeadlessDisplay(); }

    void SetUp() override
    {
        root = new MobileRoot();
        window = std::make_unique<testing_support::OffscreenWindow> (root, 390, 780);
        keys = std::make_unique<KeyboardAccess> (*root, view().startButton, [] {});
    }

    void TearDown() override { keys = nullptr; }

    SerovinView& view() { return *root->getView(); }
    juce::Viewport& viewport() { return testing_support::viewportOf (view()); }
    juce::Slider& slider (const juce::String& name) { return testing_support::sliderOf (view(), name); }

    // One click of a wheel turned towards the user, as X11 reports button 5.
    void wheelDownAt (juce::Point<float> inWindow)
    {
        juce::MouseWheelDetails click {};
        click.deltaY = -50.0f / 256.0f;
        time += 100;
        window->peer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, inWindow, time, click);
    }

    juce::Point<float> centreInWindow (juce::Component& c)
    {
        return window->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
    }

    testing_support::TemporaryHome home;
    MobileRoot* root = nullptr;
    std::unique_ptr<testing_support::OffscreenWindow> window;
    std::unique_ptr<KeyboardAccess> keys;
    juce::int64 time = 1000;
};

TEST_F (Wheel, ScrollsTheColumnAndMovesNoSliderUnderThePointer)
{
    const juce::String names[] = { "Volume", "Reverb", "Delay" };
    double before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = slider (names[i]).getValue();
    auto& engine = view().getAudioEngine();
    const float fields[] = { engine.volume.load(), engine.reverb.load(), engine.delay.load() };

    const auto pointer = centreInWindow (slider ("Reverb"));
    ASSERT_EQ (viewport().getViewPositionY(), 0);
    int lastY = 0;
    bool movedEachTime = true;
    for (int click = 0; click < 12; ++click)
    {
        wheelDownAt (pointer);
        const int y = viewport().getViewPositionY();
        // The column moves until its end is in view, then stays.
        if (y == lastY && y < viewport().getViewedComponent()->getHeight() - viewport().getViewHeight())
            movedEachTime = false;
        lastY = y;
    }

    EXPECT_TRUE (movedEachTime);
    EXPECT_EQ (lastY, view().getHeight() - viewport().getViewHeight()) << "twelve clicks reach the column's end";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (slider (names[i]).getValue(), before[i]) << names[i];
    EXPECT_EQ (engine.volume.load(), fields[0]);
    EXPECT_EQ (engine.reverb.load(), fields[1]);
    EXPECT_EQ (engine.delay.load(), fields[2]);
}

TEST_F (Wheel, LeavesTheArrowKeysToAFocusedSlider)
{
    auto& reverb = slider ("Reverb");
    reverb.setValue (50.0, juce::dontSendNotification);
    window->peer().setFocused (true);
    reverb.grabKeyboardFocus();
    ASSERT_TRUE (reverb.hasKeyboardFocus (false));
    const double before = reverb.getValue();

    window->peer().handleKeyPress (juce::KeyPress (juce::KeyPress::rightKey));
    EXPECT_EQ (reverb.getValue(), before + 1.0);
    window->peer().handleKeyPress (juce::KeyPress (juce::KeyPress::leftKey));
    window->peer().handleKeyPress (juce::KeyPress (juce::KeyPress::leftKey));
    EXPECT_EQ (reverb.getValue(), before - 1.0);

    wheelDownAt (centreInWindow (reverb));
    EXPECT_EQ (reverb.getValue(), before - 1.0) << "the wheel is the column's, also over a focused slider";
}
} // namespace
