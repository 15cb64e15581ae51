/*
 * Calls the application object's lifecycle methods directly and checks its identity, its window
 * and what it saves. Each test has its own HOME and XDG_RUNTIME_DIR, set up before the application
 * object is made and taken down after it is gone. The tests go from no window at all, through a
 * full initialise, suspend and shutdown, to a window built on its own with a set-up callback.
 */
#include "app/MobileRoot.h"
#include "app/SerovinApp.h"
#include "support/GuiFixture.h"
#include "support/HeadlessDisplay.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
// The application object, called the way the framework calls it, in a HOME and a runtime
// folder of its own (the latter keeps it away from any real instance on this machine).
class Application : public testing_support::GuiFixture
{
protected:
    static void SetUpTestSuite() { testing_support::provideHeadlessDisplay(); }

    void SetUp() override
    {
        runtime.createDirectory();
        previousRuntime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
        setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        setenv ("XDG_RUNTIME_DIR", previousRuntime.toRawUTF8(), 1);
        runtime.deleteRecursively();
    }

    testing_support::TemporaryHome home;
    // Built from home's path, so home must be declared before it.
    juce::File runtime { home.path().getChildFile ("runtime") };
    juce::String previousRuntime;
};

TEST_F (Application, IdentifiesItself)
{
    SerovinApp app;
    EXPECT_EQ (app.getApplicationName(), "Tessel Serovin iOS");
    EXPECT_EQ (app.getApplicationVersion(), "0.2.0");
}

TEST_F (Application, CopesWithShutdownAndSuspensionWithoutAWindow)
{
    SerovinApp app;
    // Suspension is tried both before anything was initialised and after shutdown; neither may
    // write preferences.
    app.suspended();
    app.shutdown();
    app.suspended();
    EXPECT_FALSE (home.preferencesFolder().exists()) << "nothing to save without a screen";
}

TEST_F (Application, OpensOneWindowWithTheRootAndSavesWhenSuspended)
{
    SerovinApp app;
    app.initialise ({});

    ASSERT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 1);
    auto* window = dynamic_cast<SerovinApp::Window*> (juce::TopLevelWindow::getTopLevelWindow (0));
    ASSERT_NE (window, nullptr);

    EXPECT_EQ (window->getName(), "Tessel Serovin");
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isResizable());
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xFFF5F3EB));
    EXPECT_EQ (window->getWidth(), 390);
    EXPECT_EQ (window->getHeight(), 780);
    EXPECT_EQ (window->getBounds().getCentre(), juce::Point<int> (640, 512));
    EXPECT_TRUE (window->isVisible());
    auto* constrainer = window->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 320);
    EXPECT_EQ (constrainer->getMinimumHeight(), 520);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1100);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1200);

    auto* root = dynamic_cast<MobileRoot*> (window->getContentComponent());
    ASSERT_NE (root, nullptr);
    // Stored straight into the engine, past the slider's handler, so it is suspended() that has to
    // write it. A quarter is exact in float and double, which allows the equality check below.
    root->getView()->getAudioEngine().volume.store (0.25f);

    app.suspended();
    ASSERT_TRUE (home.preferencesFile().existsAsFile());
    // A second PropertiesFile reads the value back from disk, not from the application's memory.
    juce::PropertiesFile::Options options;
    options.applicationName = "Tessel Serovin iOS";
    options.filenameSuffix = "settings";
    EXPECT_EQ (juce::PropertiesFile (home.preferencesFile(), options).getDoubleValue ("volume"), 0.25);

    // Destroys the window, so window and root must not be used after this.
    app.shutdown();
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0);
}

TEST_F (Application, SetsTheScreenUpBeforeTheWindowShows)
{
    // Starts as true so that a callback that never runs also fails the check.
    bool shownAtSetUp = true;
    SerovinApp::Window window ([&shownAtSetUp] (SerovinView& view)
    {
        shownAtSetUp = view.isShowing();
        view.chooseSound (2);
    });
    EXPECT_FALSE (shownAtSetUp) << "the launch's options must be in place before anyone sees the screen";
    EXPECT_TRUE (window.isVisible());
    auto* root = dynamic_cast<MobileRoot*> (window.getContentComponent());
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getView()->getAudioEngine().sound.load(), 2);
}
} // namespace
