#include "support/HeadlessDisplay.h"
#include "support/ScreenFixture.h"
#include "ui/SpeakerChooser.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

namespace
{
class Chooser : public testing_support::ScreenFixture
{
protected:
    static void SetUpTestSuite() { testing_support::provideHeadlessDisplay(); }

    static juce::DialogWindow* openDialog()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return dialog;
        return nullptr;
    }
};

TEST_F (Chooser, IsTheDeviceSelectorInAFixedDialog)
{
    juce::DialogWindow::LaunchOptions options;
    SpeakerChooser::prepare (options, screen().getDeviceManager());

    auto* selector = dynamic_cast<juce::AudioDeviceSelectorComponent*> (options.content.get());
    ASSERT_NE (selector, nullptr);
    EXPECT_TRUE (options.content.willDeleteObject());
    // Laid out, the selector fits its own height to the controls it shows.
    EXPECT_EQ (selector->getWidth(), 480);
    EXPECT_EQ (options.dialogTitle, "Choose speakers");
    EXPECT_EQ (options.dialogBackgroundColour, juce::Colour (0xFFF5F3EB));
    EXPECT_TRUE (options.escapeKeyTriggersCloseButton);
    EXPECT_TRUE (options.useNativeTitleBar);
    EXPECT_FALSE (options.resizable);
    EXPECT_FALSE (options.useBottomRightCornerResizer);
    EXPECT_EQ (options.componentToCentreAround, nullptr);
}

TEST_F (Chooser, OpensFromTheButtonAndEscapeClosesIt)
{
    button ("Choose speakers...").triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return openDialog() != nullptr; }));

    auto* dialog = openDialog();
    EXPECT_EQ (dialog->getName(), "Choose speakers");
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_NE (dynamic_cast<juce::AudioDeviceSelectorComponent*> (dialog->getContentComponent()), nullptr);
    EXPECT_EQ (dialog->getBackgroundColour(), juce::Colour (0xFFF5F3EB));

    EXPECT_TRUE (static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (pumpUntil ([] { return openDialog() == nullptr; })) << "dismissed, the dialog deletes itself";
}

TEST_F (Chooser, AnOpenDialogClosesWithTheScreenItWorksOn)
{
    button ("Choose speakers...").triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return openDialog() != nullptr; }));
    // Quitting with the dialog open: it must go before the device manager it listens to.
    closeScreen();
    EXPECT_EQ (openDialog(), nullptr);
}
} // namespace
