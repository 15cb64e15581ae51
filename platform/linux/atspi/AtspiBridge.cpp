#include "platform/linux/atspi/AtspiBridge.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

namespace
{
// Often enough for what changes without a focus change or a request (a caption, the status
// line, a value moved with the keys) to be told within a moment.
constexpr int refreshesPerSecond = 5;
// A notification stays on show for a while, then makes room for the next.
constexpr juce::uint32 announcementMilliseconds = 5000;
// The bus thread waits this long for the message thread to carry out a request.
constexpr std::chrono::milliseconds hopTimeout { 1000 };
} // namespace

AtspiBridge::AtspiBridge (juce::Component& windowToServe, juce::String applicationName)
    : window (windowToServe),
      tree (windowToServe, std::move (applicationName)),
      hops (std::make_shared<Hops>()),
      alive (std::make_shared<AtspiBridge*> (this))
{
    hops->bridge = this;
    const std::weak_ptr<AtspiBridge*> weakBridge = alive;
    const std::weak_ptr<Hops> weakHops = hops;
    service = std::make_unique<AtspiService> (AtspiService::Host {
        [weakBridge] (bool enabled)
        {
            juce::MessageManager::callAsync ([weakBridge, enabled]
            {
                if (auto bridge = weakBridge.lock())
                    (*bridge)->setActive (enabled);
            });
        },
        [weakHops] (const AtspiRequest& request) { return performOnMessageThread (weakHops, request); },
        [weakBridge] (uint64_t serial, bool consumed)
        {
            juce::MessageManager::callAsync ([weakBridge, serial, consumed]
            {
                if (auto bridge = weakBridge.lock())
                    (*bridge)->keyAnswered (serial, consumed);
            });
        } });
}

AtspiBridge::~AtspiBridge()
{
    {
        const std::lock_guard<std::mutex> lock (hops->mutex);
        hops->bridge = nullptr;
    }
    hops->answered.notify_all();
    alive = nullptr;
    service = nullptr;
    setActive (false);
}

bool AtspiBridge::performOnMessageThread (const std::weak_ptr<Hops>& weakHops, const AtspiRequest& request)
{
    const auto shared = weakHops.lock();
    if (shared == nullptr)
        return false;

    auto outcome = std::make_shared<std::optional<bool>>();
    juce::MessageManager::callAsync ([weakHops, outcome, request]
    {
        const auto target = weakHops.lock();
        if (target == nullptr)
            return;
        const bool done = target->bridge != nullptr && target->bridge->perform (request);
        {
            const std::lock_guard<std::mutex> lock (target->mutex);
            *outcome = done;
        }
        target->answered.notify_all();
    });

    std::unique_lock<std::mutex> lock (shared->mutex);
    shared->answered.wait_for (lock, hopTimeout, [&] { return outcome->has_value() || shared->bridge == nullptr; });
    return outcome->value_or (false);
}

void AtspiBridge::setActive (bool shouldBeActive)
{
    if (active == shouldBeActive)
        return;
    active = shouldBeActive;
    auto& desktop = juce::Desktop::getInstance();
    if (active)
    {
        shown = {};
        desktop.addFocusChangeListener (this);
        listenToKeys (true);
        refresh();
        startTimerHz (refreshesPerSecond);
    }
    else
    {
        stopTimer();
        desktop.removeFocusChangeListener (this);
        listenToKeys (false);
        releaseKeys();
        tree.hideAnnouncement();
    }
}

void AtspiBridge::refresh()
{
    if (! active || service == nullptr)
        return;
    if (desktopWindows() != windowsListenedTo)
        listenToKeys (true);
    auto snapshot = std::make_shared<AtspiSnapshot> (tree.build());
    if (*snapshot == shown)
        return;
    auto events = AtspiEvent::between (shown, *snapshot);
    // The first snapshot is the window as the reader first finds it: nothing has happened yet,
    // but that the window came up. Readers announce a new window by its activation and the
    // focus it brings, as they do every program's; without it they also ignore the first focus
    // that a key moves. Told once: a reader switched on later finds the window by itself.
    if (shown.nodes.empty())
    {
        const auto appearance = [this] (const AtspiEvent& e)
        {
            if (windowAnnounced)
                return false;
            const bool activation = e.interface == "Window" && e.member == "Activate";
            const bool gainedState = e.member == "StateChanged" && e.detail1 == 1 && (e.detail == "active" || e.detail == "focused");
            return activation || gainedState;
        };
        events.erase (std::remove_if (events.begin(), events.end(), [&] (const AtspiEvent& e) { return ! appearance (e); }),
                      events.end());
        windowAnnounced = true;
    }
    shown = *snapshot;
    service->publish (std::move (snapshot), std::move (events));
}

void AtspiBridge::announce (const juce::String& text)
{
    if (! active)
        return;
    // A notification is spoken as it comes on show: one that shows already goes first.
    if (tree.announcementShowing())
    {
        tree.hideAnnouncement();
        refresh();
    }
    tree.showAnnouncement (text);
    announcedAt = juce::Time::getMillisecondCounter();
    refresh();
}

bool AtspiBridge::perform (const AtspiRequest& request)
{
    if (! active)
        return false;
    bool done = false;
    switch (request.kind)
    {
        case AtspiRequest::Kind::action:      done = tree.doAction (request.id, request.index); break;
        case AtspiRequest::Kind::setValue:    done = tree.setValue (request.id, request.value); break;
        case AtspiRequest::Kind::grabFocus:   done = tree.grabFocus (request.id); break;
        case AtspiRequest::Kind::selectChild: done = tree.selectChild (request.id, request.index, true); break;
    }
    refresh();
    return done;
}

void AtspiBridge::timerCallback()
{
    if (tree.announcementShowing() && juce::Time::getMillisecondCounter() - announcedAt > announcementMilliseconds)
        tree.hideAnnouncement();
    refresh();
}

void AtspiBridge::globalFocusChanged (juce::Component*)
{
    refresh();
}

void AtspiBridge::listenToKeys (bool listen)
{
    for (auto& component : listenedTo)
        if (component != nullptr)
            component->removeKeyListener (this);
    listenedTo.clear();
    windowsListenedTo.clear();
    if (! listen)
        return;

    // A control takes the keys it uses before the window hears of them: the reader is asked
    // first at every control.
    std::function<void (juce::Component&)> addTo = [&] (juce::Component& component)
    {
        component.addKeyListener (this);
        listenedTo.emplace_back (&component);
        for (auto* child : component.getChildren())
            addTo (*child);
    };
    addTo (window);
    windowsListenedTo = desktopWindows();
    for (auto* other : windowsListenedTo)
        if (other != &window)
            addTo (*other);
}

std::vector<juce::Component*> AtspiBridge::desktopWindows()
{
    std::vector<juce::Component*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        windows.push_back (desktop.getComponent (i));
    return windows;
}

bool AtspiBridge::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    if (! active || redelivering)
        return false;

    const auto event = AtspiKeyEvent::from (key, true, keyboard);
    const auto held = std::find_if (heldKeys.begin(), heldKeys.end(),
                                    [&] (const juce::KeyPress& k) { return k.getKeyCode() == key.getKeyCode(); });
    if (held == heldKeys.end())
        heldKeys.push_back (key);

    pendingKeys.push_back ({ ++lastSerial, key, origin != nullptr ? origin->getTopLevelComponent() : &window });
    service->forwardKey (lastSerial, event);
    return true;
}

bool AtspiBridge::keyStateChanged (bool, juce::Component*)
{
    if (! active)
        return false;
    for (auto held = heldKeys.begin(); held != heldKeys.end();)
    {
        if (juce::KeyPress::isKeyCurrentlyDown (held->getKeyCode()))
        {
            ++held;
            continue;
        }
        service->forwardKey (0, AtspiKeyEvent::from (*held, false, keyboard));
        held = heldKeys.erase (held);
    }
    return false;
}

void AtspiBridge::releaseKeys()
{
    // Keys that were waiting for a reader that has gone reach the window as typed.
    for (auto& pending : pendingKeys)
        pending.answered = true;
    keyAnswered (0, false);
    heldKeys.clear();
}

void AtspiBridge::keyAnswered (uint64_t serial, bool consumed)
{
    for (auto& pending : pendingKeys)
        if (pending.serial == serial)
        {
            pending.answered = true;
            pending.consumed = consumed;
        }

    // Keys reach the window in the order they were typed, each once its answer has come.
    while (! pendingKeys.empty() && pendingKeys.front().answered)
    {
        const auto next = pendingKeys.front();
        pendingKeys.pop_front();
        if (next.consumed)
            continue;
        // A key typed in a pop-up that has closed meanwhile goes nowhere else.
        if (auto* peer = next.typedIn != nullptr ? next.typedIn->getPeer() : nullptr)
        {
            const juce::ScopedValueSetter<bool> passing (redelivering, true);
            peer->handleKeyPress (next.key);
        }
        // What the key changed is told at once, not at the next regular look.
        refresh();
    }
}
