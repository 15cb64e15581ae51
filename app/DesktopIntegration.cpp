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
        [screen] (double amount) { screen->setAmount (SessionSetting::volume, amountPercent (amount)); } });

    accessibility = ScreenReaderBridge::create (mainWindow, ProjectInfo::name);
    recordings->onSaveEnded = [this] (SessionMessage ending)
    {
        if (ending != SessionMessage::none && accessibility != nullptr)
            accessibility->announce (sessionMessageText (ending));
    };
    sleepGuard = std::make_unique<SleepGuard> ("A session is playing");

    lastStatus = view->getAudioEngine().status.load();
    view->onTick = [this] { followSession(); };
}

bool DesktopIntegration::deviceRuns (SerovinView& view)
{
    return view.getDeviceManager().getCurrentAudioDevice() != nullptr && ! view.getDeviceWatchdog().deviceLost();
}

SessionMessage DesktopIntegration::announcementFor (int last, int status, bool deviceRan, bool deviceRunsNow,
                                                    bool unavailableTold, bool endedByDevice)
{
    using Status = SerovinEngine::Status;
    if (deviceRan && ! deviceRunsNow)
        return unavailableTold ? SessionMessage::none : SessionMessage::audioUnavailable;
    // The session may have ended at an earlier tick, under a device that opened and failed
    // again at once: it is told once the device runs.
    if (endedByDevice)
        return SessionMessage::speakersLost;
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
    const bool ended = view->getSession().sessionEndedByDevice();
    const auto announcement = announcementFor (lastStatus, status, deviceRan, runs, unavailableTold, ended && ! endedTold);
    if (announcement != SessionMessage::none && accessibility != nullptr)
        accessibility->announce (sessionMessageText (announcement));
    endedTold = ended && (endedTold || announcement == SessionMessage::speakersLost);
    if (announcement == SessionMessage::audioUnavailable)
        unavailableTold = true;
    else if (status == SerovinEngine::Status::playing)
        unavailableTold = false;
    deviceRan = runs;
    lastStatus = status;

    // Only while sound flows: a session that stands still for want of a device, or none at
    // all, leaves the machine free to sleep.
    const bool sounding = (status == SerovinEngine::Status::playing || status == SerovinEngine::Status::fading) && runs;
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    sleepGuard->hold (sounding, peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0UL);
    if (completed && mediaKeys != nullptr && window != nullptr && ! window->isActiveWindow())
        mediaKeys->notify (sessionMessageText (SessionMessage::complete), sessionSound (engine.sound.load()).name);
}
