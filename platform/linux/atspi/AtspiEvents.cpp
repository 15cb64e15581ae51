#include "platform/linux/atspi/AtspiEvents.h"

#include <atspi/atspi-constants.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <utility>

namespace
{
// The states whose changes are told, with the names the event carries.
const std::pair<AtspiStateType, const char*> toldStates[] = {
    { ATSPI_STATE_CHECKED, "checked" },     { ATSPI_STATE_SELECTED, "selected" },
    { ATSPI_STATE_ENABLED, "enabled" },     { ATSPI_STATE_SENSITIVE, "sensitive" },
    { ATSPI_STATE_SHOWING, "showing" },     { ATSPI_STATE_VISIBLE, "visible" },
    { ATSPI_STATE_EXPANDED, "expanded" },   { ATSPI_STATE_COLLAPSED, "collapsed" },
    { ATSPI_STATE_FOCUSABLE, "focusable" },
};

AtspiEvent event (int source, const char* interface, const char* member, std::string detail, int detail1 = 0,
                  int detail2 = 0, AtspiEvent::Value value = 0)
{
    return { source, interface, member, std::move (detail), detail1, detail2, std::move (value) };
}

bool gained (const AtspiSnapshot::Node* before, const AtspiSnapshot::Node& after, AtspiStateType state)
{
    return after.has (state) && (before == nullptr || ! before->has (state));
}

void childrenChanged (std::vector<AtspiEvent>& events, const AtspiSnapshot::Node& before, const AtspiSnapshot::Node& after)
{
    const auto contains = [] (const std::vector<int>& ids, int id) { return std::find (ids.begin(), ids.end(), id) != ids.end(); };
    for (size_t i = 0; i < before.children.size(); ++i)
        if (! contains (after.children, before.children[i]))
            events.push_back (event (after.id, "Object", "ChildrenChanged", "remove", (int) i, 0,
                                     AtspiEvent::Reference { before.children[i] }));
    for (size_t i = 0; i < after.children.size(); ++i)
        if (! contains (before.children, after.children[i]))
            events.push_back (event (after.id, "Object", "ChildrenChanged", "add", (int) i, 0,
                                     AtspiEvent::Reference { after.children[i] }));
}

void nodeChanged (std::vector<AtspiEvent>& events, const AtspiSnapshot::Node& before, const AtspiSnapshot::Node& after)
{
    const int id = after.id;
    if (after.name != before.name)
        events.push_back (event (id, "Object", "PropertyChange", "accessible-name", 0, 0, after.name));
    if (after.description != before.description)
        events.push_back (event (id, "Object", "PropertyChange", "accessible-description", 0, 0, after.description));

    for (const auto& [state, name] : toldStates)
        if (after.has (state) != before.has (state))
            events.push_back (event (id, "Object", "StateChanged", name, after.has (state) ? 1 : 0));

    if (after.value && (! before.value || after.value->current != before.value->current))
        events.push_back (event (id, "Object", "PropertyChange", "accessible-value", 0, 0, after.value->current));

    // A text that is also the node's name (a label, the status line) is told once, as the name:
    // a screen reader answers every event with a round of questions, and a countdown changes
    // every second.
    if (after.text && after.text != before.text && *after.text != after.name)
    {
        if (before.text && ! before.text->empty())
            events.push_back (event (id, "Object", "TextChanged", "delete", 0,
                                     (int) juce::String::fromUTF8 (before.text->c_str()).length(), *before.text));
        if (! after.text->empty())
            events.push_back (event (id, "Object", "TextChanged", "insert", 0,
                                     (int) juce::String::fromUTF8 (after.text->c_str()).length(), *after.text));
    }

    // A reader follows the caret of the focused name box, and speaks the letter or word it passes.
    if (after.caret >= 0 && after.caret != before.caret && after.has (ATSPI_STATE_FOCUSED))
        events.push_back (event (id, "Object", "TextCaretMoved", "", after.caret));

    if (after.selectedChildren && after.selectedChildren != before.selectedChildren)
        events.push_back (event (id, "Object", "SelectionChanged", ""));
}
} // namespace

std::vector<AtspiEvent> AtspiEvent::between (const AtspiSnapshot& before, const AtspiSnapshot& after)
{
    std::vector<AtspiEvent> events, deactivations;

    for (const auto& node : after.nodes)
    {
        if (! node || (node->role != ATSPI_ROLE_FRAME && node->role != ATSPI_ROLE_DIALOG))
            continue;
        const auto* earlier = before.find (node->id);
        if (gained (earlier, *node, ATSPI_STATE_ACTIVE))
        {
            events.push_back (event (node->id, "Window", "Activate", "", 0, 0, node->name));
            events.push_back (event (node->id, "Object", "StateChanged", "active", 1));
        }
        else if (earlier != nullptr && earlier->has (ATSPI_STATE_ACTIVE) && ! node->has (ATSPI_STATE_ACTIVE))
        {
            deactivations.push_back (event (node->id, "Object", "StateChanged", "active", 0));
            deactivations.push_back (event (node->id, "Window", "Deactivate", "", 0, 0, node->name));
        }
    }

    for (const auto& node : after.nodes)
        if (node)
            if (const auto* earlier = before.find (node->id))
                if (earlier->children != node->children)
                    childrenChanged (events, *earlier, *node);

    if (before.focused != after.focused)
    {
        if (after.find (before.focused) != nullptr)
            events.push_back (event (before.focused, "Object", "StateChanged", "focused", 0));
        if (after.find (after.focused) != nullptr)
            events.push_back (event (after.focused, "Object", "StateChanged", "focused", 1));
    }

    for (const auto& node : after.nodes)
        if (node)
            if (const auto* earlier = before.find (node->id))
                nodeChanged (events, *earlier, *node);

    events.insert (events.end(), deactivations.begin(), deactivations.end());
    return events;
}
