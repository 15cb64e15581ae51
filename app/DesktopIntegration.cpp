#include "app/DesktopIntegration.h"

#include "app/MobileRoot.h"

namespace
{
void quitApplication()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
} // namespace

DesktopIntegration::DesktopIntegration (juce::DocumentWindow& mainWindow)
{
    auto* root = dynamic_cast<MobileRoot*> (mainWindow.getContentComponent());
    auto* view = root != nullptr ? root->getView() : nullptr;
    if (view == nullptr)
        return;

    keyboard = std::make_unique<KeyboardAccess> (mainWindow, view->startButton, quitApplication);
    recordings = std::make_unique<RecordingSaver> (mainWindow, view->getAudioEngine());

    juce::Component::SafePointer<juce::DocumentWindow> window (&mainWindow);
    mediaKeys = std::make_unique<MprisService> (MprisService::Host {
        view->getAudioEngine(),
        [view] {
            return view->getDeviceManager().getCurrentAudioDevice() != nullptr
                   && ! view->getDeviceWatchdog().deviceFellSilent();
        },
        [window]
        {
            if (window == nullptr)
                return;
            if (window->isMinimised())
                window->setMinimised (false);
            window->toFront (true);
        },
        quitApplication });
}

