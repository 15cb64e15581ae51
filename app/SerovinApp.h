#pragma once

#include "app/DesktopIntegration.h"
#include "platform/InstanceChannel.h"
#include "platform/QuitSignals.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class SerovinView;

class SerovinApp : public juce::JUCEApplication
{
public:
    SerovinApp() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void suspended() override;

    class Window : public juce::DocumentWindow
    {
    public:
        // `beforeShowing` may set the screen up once it exists, before the window is shown.
        explicit Window (const std::function<void (SerovinView&)>& beforeShowing = {});
        void closeButtonPressed() override;
    };

private:
    // A later launch's arguments, handed over by the channel: its choices and commands are
    // carried out here; a launch without any brings the window to the front.
    bool anotherLaunch (const juce::StringArray& arguments);
    SerovinView* currentView() const;
    [[noreturn]] void leaveStuckDeviceToTheSystem (SerovinView& view);

    std::unique_ptr<Window> mainWindow;
    std::unique_ptr<DesktopIntegration> desktopIntegration;
    std::unique_ptr<InstanceChannel> instanceChannel;
    std::unique_ptr<QuitSignals> quitSignals;
};
