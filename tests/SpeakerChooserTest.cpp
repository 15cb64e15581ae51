#include "support/HeadlessDisplay.h"
#include "support/ScreenFixture.h"
#include "ui/Palette.h"
#include "ui/SpeakerChooser.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
class Chooser : public testing_support::ScreenFixture
{
protected:
    static void SetUpTestSuite() { testing_support::provideHeadlessDisplay(); }

    // Searches the open top-level windows and returns the first dialog, or null if there is none.
    // The caller does not own the result and must not use it after the dialog has closed.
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

    // The cast only looks at the component; the options still own it and delete it when they go
    // out of scope.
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
    // With no component to centre on, JUCE places the dialog in the middle of the screen.
    EXPECT_EQ (options.componentToCentreAround, nullptr);
}

TEST_F (Chooser, OpensFromTheButtonAndEscapeClosesIt)
{
    // `triggerClick` posts a message rather than calling the handler, so no dialog exists until
    // messages have been pumped.
    button ("Choose speakers...").triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return openDialog() != nullptr; }));

    auto* dialog = openDialog();
    EXPECT_EQ (dialog->getName(), "Choose speakers");
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_NE (dynamic_cast<juce::AudioDeviceSelectorComponent*> (dialog->getContentComponent()), nullptr);
    EXPECT_EQ (dialog->getBackgroundColour(), juce::Colour (0xFFF5F3EB));

    // The call goes through `Component`, where `keyPressed` is public; being virtual, it still
    // reaches the dialog's own handler.
    EXPECT_TRUE (static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (pumpUntil ([] { return openDialog() == nullptr; })) << "dismissed, the dialog deletes itself";
}

// Contrast as the web's accessibility guidelines reckon it: 4.5 is what body text needs.
double contrast (juce::Colour a, juce::Colour b)
{
    auto luminance = [] (juce::Colour c) {
        // Undoes the screen's gamma for one channel, with a straight line for the darkest values;
        // the weights below then add up to 1.
        auto channel = [] (float v) { return v <= 0.03928f ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel (c.getFloatRed()) + 0.7152 * channel (c.getFloatGreen()) + 0.0722 * channel (c.getFloatBlue());
    };
    const double la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

// Gathers every descendant of type `T`, each before its own children. The parent itself is not
// included, and results are added to what `found` already holds.
template <typename T>
void collect (juce::Component& parent, std::vector<T*>& found)
{
    for (auto* c : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<T*> (c))
            found.push_back (typed);
        collect (*c, found);
    }
}

TEST_F (Chooser, ItsLabelsReadOnTheDialogAndTheDialogHoldsTheAdvancedSettings)
{
    openDevice();
    button ("Choose speakers...").triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return openDialog() != nullptr; }));
    auto* dialog = openDialog();
    auto* content = dialog->getContentComponent();

    auto labelTexts = [content, dialog] {
        std::vector<juce::Label*> labels;
        collect (*content, labels);
        juce::StringArray texts;
        // The captions beside the controls, drawn on the dialog's background (a drop-down list's
        // text is a label too, drawn on the list's own fill).
        for (auto* label : labels)
            if (label->isShowing() && label->getAttachedComponent() != nullptr)
            {
                texts.add (label->getText());
                EXPECT_GE (contrast (label->findColour (juce::Label::textColourId), dialog->getBackgroundColour()), 4.5)
                    << label->getText();
            }
        return texts;
    };
    const auto before = labelTexts();
    EXPECT_TRUE (before.contains ("Speakers")) << before.joinIntoString (" | ");
    EXPECT_TRUE (before.contains ("Channels")) << before.joinIntoString (" | ");

    std::vector<juce::TextButton*> buttons;
    collect (*content, buttons);
    auto advanced = std::find_if (buttons.begin(), buttons.end(), [] (auto* b) { return b->getButtonText() == "More settings..."; });
    ASSERT_NE (advanced, buttons.end());
    const int heightBefore = dialog->getHeight();
    (*advanced)->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return labelTexts().contains ("Sample rate"); }));

    // Everything the chooser shows lies inside the dialog, which grew to hold it.
    EXPECT_GT (dialog->getHeight(), heightBefore);
    std::vector<juce::Component*> all;
    collect (*content, all);
    const auto inside = dialog->getLocalBounds();
    for (auto* c : all)
    {
        if (! c->isShowing())
            continue;
        EXPECT_TRUE (inside.contains (dialog->getLocalArea (c->getParentComponent(), c->getBounds())))
            << c->getName() << " " << c->getBounds().toString() << " outside " << inside.toString();
    }
}

// What the dialog says and how it looks: plain words, each list named by its caption, light
// fills with the screen's text colours.
TEST_F (Chooser, SpeaksPlainlyInTheScreensLightColours)
{
    openDevice();
    auto* dialog = SpeakerChooser::open (screen().getDeviceManager());
    ASSERT_NE (dialog, nullptr);
    pump (50);
    auto* content = dialog->getContentComponent();

    std::vector<juce::ComboBox*> boxes;
    collect (*content, boxes);
    ASSERT_GE (boxes.size(), 2u);
    juce::StringArray titles;
    for (auto* box : boxes)
    {
        if (! box->isShowing())
            continue;
        titles.add (box->getTitle());
        for (int i = 0; i < box->getNumItems(); ++i)
            EXPECT_FALSE (box->getItemText (i).contains ("<<")) << box->getItemText (i);
        const auto fill = box->findColour (juce::ComboBox::backgroundColourId);
        EXPECT_GT (fill.getPerceivedBrightness(), 0.8f) << box->getTitle();
        EXPECT_GE (contrast (box->findColour (juce::ComboBox::textColourId), fill), 4.5) << box->getTitle();
    }
    EXPECT_TRUE (titles.contains ("Speakers")) << titles.joinIntoString (" | ");
    EXPECT_TRUE (titles.contains ("Sound system")) << titles.joinIntoString (" | ");
    auto& speakers = **std::find_if (boxes.begin(), boxes.end(), [] (auto* b) { return b->getTitle() == "Speakers"; });
    bool offered = false;
    for (int i = 0; i < speakers.getNumItems(); ++i)
        offered = offered || speakers.getItemText (i) == SpeakerChooser::noSpeakers();
    EXPECT_TRUE (offered) << "the choice of none, in plain words";

    std::vector<juce::TextButton*> buttons;
    collect (*content, buttons);
    for (auto* b : buttons)
        if (b->isShowing())
        {
            const auto fill = b->findColour (juce::TextButton::buttonColourId);
            EXPECT_GT (fill.getPerceivedBrightness(), 0.8f) << b->getButtonText();
            EXPECT_GE (contrast (b->findColour (juce::TextButton::textColourOffId), fill), 4.5) << b->getButtonText();
        }

    delete dialog;
}

// The dialog's look, pixel for pixel, on the fake device: its reference images are in
// tests/reference, made again by scripts/regenerate-references.sh when the look is meant to
// change. Both the plain view and the one with its advanced settings shown.
TEST_F (Chooser, LooksAsItsReferenceImages)
{
    openDevice();
    juce::DialogWindow::LaunchOptions options;
    SpeakerChooser::prepare (options, screen().getDeviceManager());
    auto& chooser = *dynamic_cast<SpeakerChooser*> (options.content.get());
    pump (50);

    const auto look = [&chooser] {
        juce::Image image (juce::Image::RGB, chooser.getWidth(), chooser.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (Palette::background());
        chooser.paintEntireComponent (g, false);
        return image;
    };
    const auto compareWith = [] (const juce::Image& image, const char* name) {
        const auto file = juce::File (SEROVIN_SOURCE_DIR).getChildFile ("tests/reference").getChildFile (name);
        if (juce::SystemStats::getEnvironmentVariable ("SEROVIN_WRITE_REFERENCES", {}) == "1")
        {
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << name;
            return;
        }
        const auto reference = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (reference.isValid()) << "no reference image " << file.getFullPathName();
        ASSERT_EQ (reference.getBounds(), image.getBounds()) << name;
        int differing = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                differing += image.getPixelAt (x, y).getARGB() != reference.getPixelAt (x, y).getARGB() ? 1 : 0;
        EXPECT_EQ (differing, 0) << name << ": pixels that differ from the reference";
    };

    compareWith (look(), "speaker-chooser.png");

    std::vector<juce::TextButton*> buttons;
    collect (chooser, buttons);
    auto more = std::find_if (buttons.begin(), buttons.end(), [] (auto* b) { return b->getButtonText() == "More settings..."; });
    ASSERT_NE (more, buttons.end());
    (*more)->triggerClick();
    ASSERT_TRUE (pumpUntil ([&chooser] {
        std::vector<juce::Label*> labels;
        collect (chooser, labels);
        return std::any_of (labels.begin(), labels.end(), [] (auto* l) { return l->getText() == "Sample rate"; });
    }));
    pump (50);
    compareWith (look(), "speaker-chooser-advanced.png");
}

TEST_F (Chooser, AnOpenDialogClosesWithTheScreenItWorksOn)
{
    button ("Choose speakers...").triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return openDialog() != nullptr; }));
    // Quitting with the dialog open: it must go before the device manager it listens to.
    closeScreen();
    // Checked without pumping any messages here, so the dialog must already be gone when
    // `closeScreen` returns.
    EXPECT_EQ (openDialog(), nullptr);
}
} // namespace
