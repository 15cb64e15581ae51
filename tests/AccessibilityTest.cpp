#include "app/DesktopIntegration.h"
#include "platform/linux/atspi/AtspiEvents.h"
#include "platform/linux/atspi/AtspiKeyEvent.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using Status = SerovinEngine::Status;

TEST (Announcements, TellEachTransitionOnceAndNothingElse)
{
    struct Case
    {
        int last, now;
        bool deviceRan, deviceRuns, unavailableTold, endedByDevice;
        const char* expected;
    };
    const Case cases[] = {
        { Status::idle, Status::playing, true, true, false, false, "Session started" },
        { Status::complete, Status::playing, true, true, false, false, "Session started" },
        { Status::playing, Status::fading, true, true, false, false, "" },
        { Status::fading, Status::idle, true, true, false, false, "Session stopped" },
        { Status::fading, Status::complete, true, true, false, false, "Your session is complete" },
        { Status::playing, Status::complete, true, true, false, false, "Your session is complete" },
        { Status::playing, Status::playing, true, true, false, false, "" },
        { Status::complete, Status::complete, true, true, false, false, "" },
        // Other speakers chosen end the session as the listener wanted: nothing to tell.
        { Status::playing, Status::idle, true, true, false, false, "" },
        // A device that went and came back ended the session: said instead of a stop, and
        // also after the tick it ended at, once a device runs.
        { Status::playing, Status::idle, true, true, false, true, "Session ended: speakers lost" },
        { Status::fading, Status::idle, true, true, false, true, "Session ended: speakers lost" },
        { Status::idle, Status::idle, false, true, true, true, "Session ended: speakers lost" },
        { Status::idle, Status::idle, true, false, false, true, "Audio is unavailable" },
        { Status::idle, Status::idle, true, false, false, false, "Audio is unavailable" },
        { Status::playing, Status::playing, true, false, false, false, "Audio is unavailable" },
        { Status::idle, Status::idle, false, false, false, false, "" },
        { Status::idle, Status::idle, false, true, false, false, "" },
        // A device that fails again and again is announced once, until a session plays.
        { Status::idle, Status::idle, true, false, true, false, "" },
        { Status::idle, Status::playing, true, true, true, false, "Session started" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (sessionMessageText (DesktopIntegration::announcementFor (c.last, c.now, c.deviceRan, c.deviceRuns, c.unavailableTold, c.endedByDevice)),
                   juce::String (c.expected))
            << c.last << " -> " << c.now << " device " << c.deviceRan << " -> " << c.deviceRuns << " told " << c.unavailableTold << " ended by device " << c.endedByDevice;
}

// Puts a node in the slot numbered by its id and lists it under its parent, which must already
// exist unless parent is negative, as for the root. Use the returned reference before the next
// call, which may grow the list and move the nodes.
AtspiSnapshot::Node& node (AtspiSnapshot& snapshot, int id, int parent, uint32_t role)
{
    // Grows the list before any reference into it is taken; slots skipped on the way stay empty.
    if ((int) snapshot.nodes.size() <= id)
        snapshot.nodes.resize ((size_t) id + 1);
    auto& added = snapshot.nodes[(size_t) id].emplace();
    added.id = id;
    added.parent = parent;
    added.role = role;
    if (parent >= 0)
        snapshot.nodes[(size_t) parent]->children.push_back (id);
    return added;
}

// The 1 is widened to 64 bits before the shift, because shifting a plain int would fail for states
// numbered from 32 up. State 3, for example, gives 8.
uint64_t bit (AtspiStateType state) { return uint64_t { 1 } << (unsigned) state; }

// An application with a frame, a button, a slider and a status line.
AtspiSnapshot window()
{
    // Ids are fixed, as the tests address nodes by them: 0 is the application, 1 the frame, and 2,
    // 3 and 4 the frame's children in that order. The frame starts out active and nothing has the
    // focus state.
    AtspiSnapshot s;
    node (s, 0, -1, ATSPI_ROLE_APPLICATION);
    node (s, 1, 0, ATSPI_ROLE_FRAME).states = bit (ATSPI_STATE_ACTIVE);
    node (s, 2, 1, ATSPI_ROLE_PUSH_BUTTON).name = "Start";
    node (s, 3, 1, ATSPI_ROLE_SLIDER).value = AtspiSnapshot::Value { 50, 0, 100, 1, "50" };
    node (s, 4, 1, ATSPI_ROLE_STATUS_BAR).text = "Ready when you are";
    return s;
}

// Writes an event as source, interface, member, detail and detail1, such as "2
// Object.StateChanged:focused 1". An empty detail leaves the colon standing, as in "1
// Window.Deactivate: 0". The fields detail2 and value are left out, so a test that cares about
// them must look at the event itself.
std::vector<std::string> told (const std::vector<AtspiEvent>& events)
{
    std::vector<std::string> lines;
    for (const auto& e : events)
        lines.push_back (std::to_string (e.source) + " " + e.interface + "." + e.member + ":" + e.detail + " "
                         + std::to_string (e.detail1));
    return lines;
}

TEST (AccessibilityEvents, TellWhatChangedInTheOrderAReaderFollows)
{
    const auto before = window();
    // Equal snapshots must give no events at all.
    EXPECT_TRUE (AtspiEvent::between (before, before).empty());

    auto after = window();
    // These edits are made in another order than the events expected below, so that order comes
    // from between() itself. The gained focus leads, the changes of nodes 2 to 4 follow, and the
    // frame's loss of activity comes last.
    after.nodes[1]->states = 0;
    after.nodes[2]->name = "Stop";
    after.nodes[3]->value->current = 30;
    after.nodes[4]->text = "10:00 remaining";
    after.nodes[2]->states |= bit (ATSPI_STATE_FOCUSED);
    after.focused = 2;

    EXPECT_EQ (told (AtspiEvent::between (before, after)),
               (std::vector<std::string> { "2 Object.StateChanged:focused 1", "2 Object.PropertyChange:accessible-name 0",
                                           "3 Object.PropertyChange:accessible-value 0",
                                           "4 Object.TextChanged:delete 0", "4 Object.TextChanged:insert 0",
                                           "1 Object.StateChanged:active 0", "1 Window.Deactivate: 0" }));

    // Activation comes before the focus it brings; the focus leaves one control before it
    // reaches the next.
    auto inactive = window();
    // Starts from an inactive window with the focus on the slider, so that going to `active` both
    // activates the frame and moves the focus from node 3 to node 2.
    inactive.nodes[1]->states = 0;
    inactive.focused = 3;
    inactive.nodes[3]->states = bit (ATSPI_STATE_FOCUSED);
    // Copying `after` brings its new name, value and text along, so those four events are expected
    // again behind the focus changes. Only the frame's state differs from it.
    auto active = after;
    active.nodes[1]->states = bit (ATSPI_STATE_ACTIVE);
    EXPECT_EQ (told (AtspiEvent::between (inactive, active)),
               (std::vector<std::string> { "1 Window.Activate: 0", "1 Object.StateChanged:active 1",
                                           "3 Object.StateChanged:focused 0", "2 Object.StateChanged:focused 1",
                                           "2 Object.PropertyChange:accessible-name 0",
                                           "3 Object.PropertyChange:accessible-value 0",
                                           "4 Object.TextChanged:delete 0", "4 Object.TextChanged:insert 0" }));
}

TEST (AccessibilityEvents, TellChildrenThatCameAndWentAndTheTextLengths)
{
    const auto before = window();
    auto after = window();
    // Removing a node takes two steps, dropping it from its parent's children and emptying its
    // slot. The slot itself remains, so node 4 keeps its id.
    after.nodes[1]->children = { 2, 4 };
    after.nodes[3].reset();
    after.nodes[4]->text = "Take your time";

    const auto events = AtspiEvent::between (before, after);
    // Must stop the test on failure, since events[0] is read next.
    ASSERT_GE (events.size(), 1u);
    EXPECT_EQ (events[0].member, "ChildrenChanged");
    EXPECT_EQ (events[0].detail, "remove");
    // The position the child had among its siblings: in { 2, 3, 4 }, node 3 stood at 1.
    EXPECT_EQ (events[0].detail1, 1);
    EXPECT_EQ (std::get<AtspiEvent::Reference> (events[0].value).id, 3);
    // Searched for by its detail, so this part does not depend on where the insertion comes in the
    // list.
    const auto insert = std::find_if (events.begin(), events.end(), [] (const AtspiEvent& e) { return e.detail == "insert"; });
    ASSERT_NE (insert, events.end());
    // The length of the inserted text: "Take your time" has 14 characters.
    EXPECT_EQ (insert->detail2, 14);
    EXPECT_EQ (std::get<std::string> (insert->value), "Take your time");

    // A text that is the node's name too is told once, as the name.
    auto named = window();
    // Name and text must match both before and after the change for this case; the delete and
    // insert pair is then absent.
    named.nodes[4]->name = *named.nodes[4]->text;
    auto renamed = named;
    renamed.nodes[4]->name = "9:59 remaining";
    renamed.nodes[4]->text = "9:59 remaining";
    EXPECT_EQ (told (AtspiEvent::between (named, renamed)),
               (std::vector<std::string> { "4 Object.PropertyChange:accessible-name 0" }));
}

TEST (AccessibilityKeys, CarryTheSymbolsAndNamesThatReadersBindTo)
{
    struct Case
    {
        juce::KeyPress key;
        uint32_t keysym;
        const char* text;
        bool isText;
        // A mask with X11's values: 1 for Shift, 4 for Control and 8 for Alt.
        int modifiers;
    };
    // Printable keys have their character code as keysym, so Shift turns 0x68 into 0x48, while the
    // named keys lie from 0xff09 up. Control or Alt makes a key count as no text though its text
    // is still given: Alt with x carries the character 'x' and yet expects isText to be false.
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::tabKey), 0xff09, "Tab", false, 0 },
        { juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0), 0xff09, "Tab", false, 1 },
        { juce::KeyPress (juce::KeyPress::returnKey), 0xff0d, "Return", false, 0 },
        { juce::KeyPress (juce::KeyPress::escapeKey), 0xff1b, "Escape", false, 0 },
        { juce::KeyPress (juce::KeyPress::upKey), 0xff52, "Up", false, 0 },
        { juce::KeyPress (juce::KeyPress::rightKey), 0xff53, "Right", false, 0 },
        { juce::KeyPress (juce::KeyPress::insertKey), 0xff63, "Insert", false, 0 },
        { juce::KeyPress (juce::KeyPress::F1Key), 0xffbe, "F1", false, 0 },
        { juce::KeyPress (juce::KeyPress::spaceKey, 0, ' '), 0x20, " ", true, 0 },
        { juce::KeyPress ('h', 0, 'h'), 0x68, "h", true, 0 },
        { juce::KeyPress ('H', juce::ModifierKeys::shiftModifier, 'H'), 0x48, "H", true, 1 },
        { juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 0), 0x71, "q", false, 4 },
        { juce::KeyPress ('x', juce::ModifierKeys::altModifier, 'x'), 0x78, "x", false, 8 },
    };
    X11Keyboard noDisplay;
    for (const auto& c : cases)
    {
        const auto pressed = AtspiKeyEvent::from (c.key, true, noDisplay);
        EXPECT_EQ ((uint32_t) pressed.keysym, c.keysym) << c.key.getTextDescription();
        EXPECT_EQ (pressed.text, c.text) << c.key.getTextDescription();
        EXPECT_EQ (pressed.isText, c.isText) << c.key.getTextDescription();
        EXPECT_EQ (pressed.modifiers, c.modifiers) << c.key.getTextDescription();
        // The flag passed to from() decides the type, so the same key is translated a second time
        // as a release.
        EXPECT_EQ (pressed.type, (uint32_t) ATSPI_KEY_PRESSED_EVENT);
        EXPECT_EQ (AtspiKeyEvent::from (c.key, false, noDisplay).type, (uint32_t) ATSPI_KEY_RELEASED_EVENT);
    }
}
} // namespace

TEST (AccessibilityEvents, FollowTheCaretOfTheFocusedNameBoxOnly)
{
    auto box = [] (int caret, bool focused)
    {
        auto s = window();
        auto& name = node (s, 5, 1, ATSPI_ROLE_TEXT);
        name.name = "File name";
        name.text = "Still water.flac";
        name.caret = caret;
        if (focused)
        {
            name.states = bit (ATSPI_STATE_FOCUSED);
            s.focused = 5;
        }
        return s;
    };
    EXPECT_EQ (told (AtspiEvent::between (box (16, true), box (11, true))),
               (std::vector<std::string> { "5 Object.TextCaretMoved: 11" }));
    EXPECT_TRUE (AtspiEvent::between (box (16, false), box (11, false)).empty());
}
