#include "app/SerovinApp.h"

#include "desktop/AppIcon.h"
#include "app/LaunchOptions.h"
#include "app/MobileRoot.h"
#include "platform/DisplayCheck.h"
#include "ui/Palette.h"

#include <ProjectInfo.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// On Linux the framework's single-instance lock is one file in /var/tmp shared by every
// user: whoever created it first refuses every other user's launch, running or not, and a
// refused launch is never announced to the running instance. The program's own per-user
// channel keeps one window per user there, and the framework's lock stands aside. On Windows
// the channel is a mutex and a pipe of the user's session, which answers the launch whether
// its options were carried out, as on Linux.
#if JUCE_LINUX || JUCE_BSD || JUCE_WINDOWS
constexpr bool perUserChannel = true;
#else
constexpr bool perUserChannel = false;
#endif
} // namespace

const juce::String SerovinApp::getApplicationName() { return ProjectInfo::settingsName; }
const juce::String SerovinApp::getApplicationVersion() { return ProjectInfo::version; }
bool SerovinApp::moreThanOneInstanceAllowed() { return perUserChannel; }

void SerovinApp::initialise (const juce::String&)
{
    // main has checked the arguments before the framework started: a bad one never gets here.
    const auto arguments = getCommandLineParameterArray();
    if (perUserChannel)
    {
        juce::StringArray messages;
        instanceChannel = std::make_unique<InstanceChannel> (
            InstanceChannel::defaultFolders (messages), [this] (const juce::StringArray& other) { return anotherLaunch (other); });

        const auto claim = instanceChannel->claim (arguments, messages);
        for (const auto& message : messages)
            std::fprintf (stderr, "%s\n", message.toRawUTF8());
        if (claim != InstanceChannel::Claim::instance)
        {
            // A launch whose options the running window did not carry out has failed.
            setApplicationReturnValue (claim == InstanceChannel::Claim::handedOver ? 0 : 1);
            quit();
            return;
        }
    }
    quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });

    LaunchOptions options;
    juce::String error;
    LaunchOptions::parse (arguments, options, error);
    followDesktopScale();
    mainWindow = std::make_unique<Window> ([&options] (SerovinView& view) { options.applyTo (view); });
    desktopIntegration = std::make_unique<DesktopIntegration> (*mainWindow);
}

void SerovinApp::shutdown()
{
    if (instanceChannel != nullptr)
        instanceChannel->stopListening();
    // A device left behind in a manager of its own may still be blocked inside its driver, and
    // may wake while the framework is taken down around it.
    if (auto* view = currentView();
        view != nullptr && (view->getOutputHost().devicesLeft() > 0 || view->getDeviceWatchdog().deviceIsStuck()))
        leaveStuckDeviceToTheSystem (*view);

    desktopIntegration = nullptr;
    mainWindow = nullptr;
    instanceChannel = nullptr;
    // Held to the end: a second signal while the settings are saved must not end the process.
    quitSignals = nullptr;
}

void SerovinApp::anotherInstanceStarted (const juce::String& commandLine)
{
    juce::StringArray arguments;
    arguments.addTokens (commandLine, true);
    for (auto& argument : arguments)
        argument = argument.unquoted();
    anotherLaunch (arguments);
}

bool SerovinApp::anotherLaunch (const juce::StringArray& arguments)
{
    if (mainWindow == nullptr)
        return false;

    // A launch from a shortcut, a script or a timer changes the session without taking the
    // keyboard from whatever the user is doing; a plain launch asks for the window.
    LaunchOptions options;
    juce::String error;
    if (! LaunchOptions::parse (arguments, options, error))
        return false;
    if (options.actions.empty())
    {
        mainWindow->toFront (true);
        return true;
    }
    auto* view = currentView();
    if (view == nullptr)
        return false;
    options.applyTo (*view);
    return true;
}

void SerovinApp::systemRequestedQuit()
{
    quit();
}

void SerovinApp::suspended()
{
    if (auto* view = currentView())
        view->savePreferences();
}

SerovinView* SerovinApp::currentView() const
{
    if (mainWindow == nullptr)
        return nullptr;
    auto* root = dynamic_cast<MobileRoot*> (mainWindow->getContentComponent());
    return root != nullptr ? root->getView() : nullptr;
}

void SerovinApp::leaveStuckDeviceToTheSystem (SerovinView& view)
{
    // An output whose thread is blocked inside its driver cannot be closed: the framework's
    // ALSA device waits 0.4 s for the thread, then closes the handle under the blocked call,
    // and the thread crashes in libasound as soon as that call returns (with a JACK server
    // gone, the call never returns by itself). So once everything of ours is saved and
    // closed, the process ends here and the dead device's teardown is left to the system.
    view.savePreferences();
    desktopIntegration = nullptr;
    instanceChannel = nullptr;
    std::fflush (nullptr);
    std::_Exit (0);
}

SerovinApp::Window::Window (const std::function<void (SerovinView&)>& beforeShowing)
    : juce::DocumentWindow (ProjectInfo::name, Palette::background(), juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    auto* root = new MobileRoot();
    setContentOwned (root, true);
    if (beforeShowing)
        beforeShowing (*root->getView());
    setResizable (true, false);
    // Under GDK_SCALE (a scale of the program's own) the framework hands these limits to the
    // window manager in the screen's pixels, so the largest size grows with the scale; the
    // smallest cannot without holding the window above it.
    const double scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    setResizeLimits (320, 520, juce::roundToInt (1100 * scale), juce::roundToInt (1200 * scale));
    centreWithSize (MobileRoot::openingWidth, MobileRoot::openingHeight);
    AppIcon::showOn (*this);
    setVisible (true);
}

void SerovinApp::Window::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
