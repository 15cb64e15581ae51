#pragma once

#include "platform/ScreenReaderBridge.h"
#include "platform/linux/atspi/AtspiService.h"
#include "platform/linux/atspi/AtspiTree.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// Linux's screen readers reach the window through this bridge: the framework has no AT-SPI
// back-end of its own there. While the desktop's accessibility is on, the window's
// accessibility handlers are served on the accessibility bus, their changes are sent as
// events, what the program announces is spoken once, and the keys typed in the window go to
// the screen reader first; a key that the reader uses for itself does not reach the control.
// While accessibility is off the bridge only waits on its bus thread.
class AtspiBridge final : public ScreenReaderBridge,
                          private juce::Timer,
                          private juce::FocusChangeListener,
                          private juce::KeyListener
{
public:
    AtspiBridge (juce::Component& window, juce::String applicationName);
    ~AtspiBridge() override;

    void announce (const juce::String& text) override;

private:
    struct Hops
    {
        std::mutex mutex;
        std::condition_variable answered;
        AtspiBridge* bridge = nullptr;
    };

    struct PendingKey
    {
        uint64_t serial;
        juce::KeyPress key;
        // The window it was typed in: the main one, a dialog or a pop-up menu.
        juce::Component::SafePointer<juce::Component> typedIn;
        bool answered = false, consumed = false;
    };


    void setActive (bool shouldBeActive);
    void refresh();
    bool perform (const AtspiRequest& request);
    void listenToKeys (bool listen);
    static std::vector<juce::Component*> desktopWindows();

    void timerCallback() override;
    void globalFocusChanged (juce::Component*) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* origin) override;
    void keyAnswered (uint64_t serial, bool consumed);
    void releaseKeys();

    static bool performOnMessageThread (const std::weak_ptr<Hops>& hops, const AtspiRequest& request);

    juce::Component& window;
    AtspiTree tree;
    AtspiSnapshot shown;
    bool active = false;
    bool windowAnnounced = false;
    juce::uint32 announcedAt = 0;

    std::vector<juce::Component::SafePointer<juce::Component>> listenedTo;
    // The windows on the desktop when the keys were last listened to.
    std::vector<juce::Component*> windowsListenedTo;
    std::deque<PendingKey> pendingKeys;
    std::vector<juce::KeyPress> heldKeys;
    uint64_t lastSerial = 0;
    X11Keyboard keyboard;
    bool redelivering = false;

    std::shared_ptr<Hops> hops;
    std::shared_ptr<AtspiBridge*> alive;
    // Last: its thread ends before anything it reaches.
    std::unique_ptr<AtspiService> service;
};
