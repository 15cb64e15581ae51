#include "app/DesktopIntegration.h"

#include "app/MobileRoot.h"
#include "engine/SessionChoices.h"
#include "engine/SessionSound.h"

#include <ProjectInfo.h>

namespace
{
void quitApplication()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
} // namespace

DesktopIntegration::DesktopIntegration (juce::DocumentWindow& mainWindow)
    : window (&mainWindow)
{
    auto* root = dynamic_cast<MobileRoot*> (mainWindow.getContentComponent());
    view = root != nullptr ? root->getView() : nullptr;
    if (view == nullptr)
        return;

    keyboard = std::make_unique<KeyboardAccess> (mainWindow, view->startButton, quitApplication);
    recordings = std::make_unique<RecordingSaver> (mainWindow, view->getAudioEngine());

    auto* screen = view;
    auto shownWindow = window;
    mediaKeys = std::make_unique<MprisService> (MprisService::Host {
        view->getAudioEngine(),
        [screen] { return deviceRuns (*screen); },
        [shownWindow]
        {
            if (shownWindow == nullptr)
                return;
            if (shownWindow->isMinimised())
                shownWindow->setMinimised (false);
            shownWindow->toFront (true);
        },
        quitApplication,
        [screen] (double amount) { screen->setAmount (SerovinView::Amount::volume, amountPercent (amount)); } });

    accessibility = std::make_unique<AtspiBridge> (mainWindow, ProjectInfo::name);

    lastStatus = view->getAudioEngine().status.load();
    view->onTick = [this] { followSession(); };
}

bool DesktopIntegration::deviceRuns (SerovinView& view)
{
    return view.getDeviceManager().getCurrentAudioDevice() != nullptr && ! view.getDeviceWatchdog().deviceLost();
}

juce::String DesktopIntegration::announcementFor (int last, int status, bool deviceRan, bool deviceRunsNow,
                                                  bool unavailableTold)
{
    using Status = SerovinEngine::Status;
    if (deviceRan && ! deviceRunsNow)
        return unavailableTold ? juce::String() : juce::String ("Audio is unavailable");
    if (status == last)
        return {};
    if (status == Status::playing)
        return "Session started";
    if (status == Status::complete)
        return "Your session is complete";
    if (status == Status::idle && last == Status::fading)
        return "Session stopped";
    return {};
}

DesktopIntegration::~DesktopIntegration()
{
    if (view != nullptr)
        view->onTick = nullptr;
}

void DesktopIntegration::followSession()
{
    mediaKeys->update();

    const auto& engine = view->getAudioEngine();
    const int status = engine.status.load();
    const bool completed = status == SerovinEngine::Status::complete && lastStatus != SerovinEngine::Status::complete;
    const bool runs = deviceRuns (*view);
    const auto announcement = announcementFor (lastStatus, status, deviceRan, runs, unavailableTold);
    if (announcement.isNotEmpty())
        accessibility->announce (announcement);
    if (announcement == "Audio is unavailable")
        unavailableTold = true;
    else if (status == SerovinEngine::Status::playing)
        unavailableTold = false;
    deviceRan = runs;
    lastStatus = status;
    if (completed && window != nullptr && ! window->isActiveWindow())
        mediaKeys->notify ("Your session is complete", sessionSound (engine.sound.load()).name);
}
