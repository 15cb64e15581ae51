#include "app/SerovinApp.h"

#include "app/AppIcon.h"
#include "app/MobileRoot.h"

namespace
{
const juce::Colour windowColour (0xFFF5F3EB);

// On Linux the framework's single-instance lock is one file in /var/tmp shared by every
// user: whoever created it first refuses every other user's launch, running or not, and a
// refused launch is never announced to the running instance. The program's own per-user
// channel keeps one window per user there, and the framework's lock stands aside.
#if JUCE_LINUX || JUCE_BSD
constexpr bool perUserChannel = true;
#else
constexpr bool perUserChannel = false;
#endif
} // namespace

const juce::String SerovinApp::getApplicationName() { return "Tessel Serovin iOS"; }
const juce::String SerovinApp::getApplicationVersion() { return "0.2.0"; }
bool SerovinApp::moreThanOneInstanceAllowed() { return perUserChannel; }

void SerovinApp::initialise (const juce::String& commandLine)
{
    if (perUserChannel)
    {
        instanceChannel = std::make_unique<InstanceChannel> (
            InstanceChannel::defaultFolder(),
            [this] (const juce::StringArray& arguments) { anotherInstanceStarted (arguments.joinIntoString (" ")); });

        if (! instanceChannel->claim (getCommandLineParameterArray()))
        {
            quit();
            return;
        }
    }

    mainWindow = std::make_unique<Window>();
    desktopIntegration = std::make_unique<DesktopIntegration> (*mainWindow);
}

void SerovinApp::shutdown()
{
    if (instanceChannel != nullptr)
        instanceChannel->stopListening();
    desktopIntegration = nullptr;
    mainWindow = nullptr;
    instanceChannel = nullptr;
}

void SerovinApp::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr)
        mainWindow->toFront (true);
}

void SerovinApp::systemRequestedQuit()
{
    quit();
}

void SerovinApp::suspended()
{
    if (mainWindow == nullptr)
        return;

    if (auto* root = dynamic_cast<MobileRoot*> (mainWindow->getContentComponent()))
        if (auto* view = root->getView())
            view->savePreferences();
}

SerovinApp::Window::Window()
    : juce::DocumentWindow ("Tessel Serovin", windowColour, juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MobileRoot(), true);
    setResizable (true, false);
    setResizeLimits (320, 520, 1100, 1200);
    centreWithSize (390, 780);
    AppIcon::showOn (*this);
    setVisible (true);
}

void SerovinApp::Window::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
