#pragma once

#include "platform/linux/atspi/AtspiSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <tuple>
#include <vector>

// The window as the accessibility bus sees it, made from the framework's accessibility
// handlers on the message thread: the application, its frame, one node per control (the
// containers that only lay them out are left out), a group for each titled set of radio
// buttons, the items of each drop-down list, a notification that carries what is
// announced, and the program's other windows (dialogs, open pop-up menus) beside the frame. Node ids stay the same for as long as the tree lives.
class AtspiTree
{
public:
    AtspiTree (juce::Component& window, juce::String applicationName);

    AtspiSnapshot build();

    // The notification's text, shown until `hideAnnouncement`.
    void showAnnouncement (const juce::String& text);
    void hideAnnouncement();
    bool announcementShowing() const noexcept { return announcing; }

    // What the bus asks of a node, carried out as the matching click, drag or key would.
    bool doAction (int id, int index);
    bool setValue (int id, double value);
    bool grabFocus (int id);
    bool selectChild (int id, int childIndex, bool select);

private:
    enum class Kind { frame, control, choice, list, item, notification };

    struct Entry
    {
        Kind kind = Kind::control;
        juce::Component::SafePointer<juce::Component> component;
        int item = 0;
    };

    int idFor (Kind kind, juce::Component* component, int item);
    // The node is valid until the next one is added.
    AtspiSnapshot::Node& add (AtspiSnapshot& snapshot, int id, int parent);
    // The program's other windows on the desktop (a dialog, an open pop-up menu), each a child
    // of the application beside the main frame.
    void addOtherWindows (AtspiSnapshot& snapshot);
    void markAccessibilityFocus (AtspiSnapshot& snapshot, juce::Component& parent);
    static void dropRepeatedDescription (AtspiSnapshot& snapshot, int windowId);
    void collect (AtspiSnapshot& snapshot, juce::Component& parent, int parentId, bool windowShowing);
    void addControl (AtspiSnapshot& snapshot, juce::Component& component, juce::AccessibilityHandler& handler,
                     int parentId, bool windowShowing);
    // The group a radio button's choice reads as; its id.
    int addChoice (AtspiSnapshot& snapshot, juce::Button& button, const juce::String& title, int parentId,
                   bool windowShowing);
    static uint64_t statesOf (const juce::Component& component, const juce::AccessibleState& state,
                              bool windowShowing);
    void addItems (AtspiSnapshot& snapshot, juce::ComboBox& box, int boxId, bool windowShowing);
    AtspiSnapshot::Bounds boundsOf (const juce::Component& component) const;
    juce::Component* componentOf (int id, Kind kind) const;

    juce::Component& window;
    const juce::String applicationName;
    std::map<std::tuple<Kind, juce::Component*, int>, int> ids;
    std::vector<Entry> entries;
    juce::String announcement;
    bool announcing = false;
    bool showingWhenAsked = false, showingKnown = false;
    juce::uint32 showingAskedAt = 0;
};
