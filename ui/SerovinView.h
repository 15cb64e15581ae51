#pragma once

#include "engine/SerovinEngine.h"
#include "engine/SessionChoices.h"
#include "engine/SessionSound.h"
#include "platform/WindowMapWatch.h"
#include "session/SessionHost.h"
#include "ui/CalmLook.h"
#include "ui/FrameTicks.h"
#include "ui/SettingsSaver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

// The one screen of the program. It holds the session's audio side and settings (one
// `SessionHost`) and talks to the engine only through its control block: choices are stored there as they are made, the start button
// posts commands, and a 20 Hz tick reads status and elapsed time back. Each tick redraws
// only what it can have changed, and nothing while the window is not showing.
// Named as the project's design documents name the session screen, so that they and the code agree.
class SerovinView : public juce::Component,
                    public juce::Timer
{
public:
    SerovinView();
    ~SerovinView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // What the screen does 20 times a second: it follows the device and the engine, tells
    // those who follow the session, and redraws what changed.
    void tick();

    // Writes what has changed now (the system suspends the program, or it quits); every
    // change of a choice is saved through the same saver, at most twice a second.
    void savePreferences();

    // The screen's choices made from outside it (the desktop, a command line) exactly as the
    // matching click or drag makes them: the control moves, the engine and the settings follow.
    void chooseSound (int index);
    void chooseLength (int minutes);
    void setAmount (SessionSetting amount, double percent);

    // Runs at every tick, also while the window is not showing, for whoever follows the
    // session from outside the screen as often as the screen does.
    std::function<void()> onTick;

    // Lets the audio side be observed and driven from outside the screen.
    SerovinEngine& getAudioEngine() noexcept { return session.engine(); }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return session.devices(); }
    OutputHost& getOutputHost() noexcept { return session.output(); }
    DeviceWatchdog& getDeviceWatchdog() noexcept { return session.watchdog(); }
    SessionHost& getSession() noexcept { return session; }

    // The millisecond clock that the breathing circle follows: the framework's
    // high-resolution counter unless another is given.
    void setClock (std::function<double()> milliseconds);

private:
    // Tells the screen when the window it is in comes to the front, as a minimised window
    // does when it is restored.
    class WindowWatch : private juce::ComponentListener
    {
    public:
        explicit WindowWatch (std::function<void()> broughtToFront);
        ~WindowWatch() override;
        void watch (juce::Component* window);

    private:
        void componentBroughtToFront (juce::Component&) override;

        std::function<void()> onFront;
        juce::Component::SafePointer<juce::Component> watched;
    };

    void timerCallback() override;
    void frameShown();
    void parentHierarchyChanged() override;
    // Whether the window shows: from the display's notices where the window is an X window,
    // else asked of the window.
    bool windowShows() const;
    void openSpeakerChooser();
    // The construction's steps that build the controls, in the order of the screen's children.
    void addSoundButtons();
    void addStartButton();
    void addAmountSliders();
    void addLengthBox();
    void addSpeakersButton();
    void addStatusLine();
    void saveChoice();
    void refresh (bool broughtToFront);
    std::array<juce::Slider*, sessionAmountCount> amountSliders();

    CalmLook calmLook;
    // Declared before the controls, which it sets up with the loaded choices.
    SessionHost session;
    juce::Label statusLabel;
    juce::TextButton soundButtons[sessionSoundCount];

public:
    // Public because the root displays it below the scrolling column; the screen still
    // configures and owns it.
    juce::TextButton startButton;

private:
    juce::TextButton speakersButton;
    juce::Slider volumeSlider;
    juce::Slider reverbSlider;
    juce::Slider delaySlider;
    juce::ComboBox lengthBox;
    juce::Component::SafePointer<juce::DialogWindow> speakerDialog;

    std::function<double()> clock;
    // The watchdog's answer at the last tick.
    bool deviceRunning = false;
    // What the last tick had drawn: whether the circle breathed, and the three percentages.
    // A window that was not showing has missed ticks and is drawn whole when it shows again.
    bool breathingShown = false;
    int amountsShown[sessionAmountCount] {};
    bool missedTicks = false;
    int hiddenTicks = 0;
    WindowWatch windowWatch;
    WindowMapWatch mapWatch;
    SettingsSaver settingsSaver { [this] { session.saveSettings(); } };
    // While the display's frames come, the ticks ride on them: a timer of its own wakes the
    // framework's timer thread and the message thread once more each time, where a frame
    // wakes them anyway. The timer then only looks, twice a second, whether the frames still
    // come, and ticks by itself again when they stop.
    juce::VBlankAttachment frames;
    FrameTicks frameTicks;
    bool framesTick = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SerovinView)
};
