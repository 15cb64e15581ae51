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
    mediaKeys = DesktopPlayer::create ({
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
        [screen] (double amount) { screen->setAmount (SessionSetting::volume, amountPercent (amount), SerovinView::Saving::soon); } });

    accessibility = ScreenReaderBridge::create (mainWindow, ProjectInfo::name);

    lastStatus = view->getAudioEngine().status.load();
    view->onTick = [this] { followSession(); };
}

bool DesktopIntegration::deviceRuns (SerovinView& view)
{
    return view.getDeviceManager().getCurrentAudioDevice() != nullptr && ! view.getDeviceWatchdog().deviceLost();
}

SessionMessage DesktopIntegration::announcementFor (int last, int status, bool deviceRan, bool deviceRunsNow,
                                                    bool unavailableTold)
{
    using Status = SerovinEngine::Status;
    if (deviceRan && ! deviceRunsNow)
        return unavailableTold ? SessionMessage::none : SessionMessage::audioUnavailable;
    if (status == last)
        return SessionMessage::none;
    if (status == Status::playing)
        return SessionMessage::started;
    if (status == Status::complete)
        return SessionMessage::complete;
    if (status == Status::idle && last == Status::fading)
        return SessionMessage::stopped;
    return SessionMessage::none;
}

DesktopIntegration::~DesktopIntegration()
{
    if (view != nullptr)
        view->onTick = nullptr;
}

void DesktopIntegration::followSession()
{
    if (mediaKeys != nullptr)
        mediaKeys->update();

    const auto& engine = view->getAudioEngine();
    const int status = engine.status.load();
    const bool completed = status == SerovinEngine::Status::complete && lastStatus != SerovinEngine::Status::complete;
    const bool runs = deviceRuns (*view);
    const auto announcement = announcementFor (lastStatus, status, deviceRan, runs, unavailableTold);
    if (announcement != SessionMessage::none && accessibility != nullptr)
        accessibility->announce (sessionMessageText (announcement));
    if (announcement == SessionMessage::audioUnavailable)
        unavailableTold = true;
    else if (status == SerovinEngine::Status::playing)
        unavailableTold = false;
    deviceRan = runs;
    lastStatus = status;
    if (completed && mediaKeys != nullptr && window != nullptr && ! window->isActiveWindow())
        mediaKeys->notify (sessionMessageText (SessionMessage::complete), sessionSound (engine.sound.load()).name);
}
