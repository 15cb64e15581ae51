#include "platform/linux/atspi/AtspiObject.h"

#include <juce_core/juce_core.h>

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace
{
const char* const accessibleInterface = "org.a11y.atspi.Accessible";
const char* const applicationInterface = "org.a11y.atspi.Application";
const char* const componentInterface = "org.a11y.atspi.Component";
const char* const actionInterface = "org.a11y.atspi.Action";
const char* const valueInterface = "org.a11y.atspi.Value";
const char* const textInterface = "org.a11y.atspi.Text";
const char* const selectionInterface = "org.a11y.atspi.Selection";

enum Interface : unsigned
{
    application = 1, component = 2, action = 4, value = 8, text = 16, selection = 32
};

using Extents = sdbus::Struct<int32_t, int32_t, int32_t, int32_t>;
using Attributes = std::map<std::string, std::string>;
using Span = std::tuple<std::string, int32_t, int32_t>;

const AtspiSnapshot::Node& gone()
{
    static const AtspiSnapshot::Node empty;
    return empty;
}

const char* roleName (uint32_t role)
{
    switch (role)
    {
        case ATSPI_ROLE_APPLICATION:          return "application";
        case ATSPI_ROLE_FRAME:                return "frame";
        case ATSPI_ROLE_PUSH_BUTTON:          return "push button";
        case ATSPI_ROLE_TOGGLE_BUTTON:        return "toggle button";
        case ATSPI_ROLE_RADIO_BUTTON:         return "radio button";
        case ATSPI_ROLE_COMBO_BOX:            return "combo box";
        case ATSPI_ROLE_IMAGE:                return "image";
        case ATSPI_ROLE_SLIDER:               return "slider";
        case ATSPI_ROLE_LABEL:                return "label";
        case ATSPI_ROLE_STATIC:               return "static";
        case ATSPI_ROLE_TEXT:                 return "text";
        case ATSPI_ROLE_MENU_ITEM:            return "menu item";
        case ATSPI_ROLE_MENU_BAR:             return "menu bar";
        case ATSPI_ROLE_POPUP_MENU:           return "popup menu";
        case ATSPI_ROLE_TABLE:                return "table";
        case ATSPI_ROLE_TABLE_COLUMN_HEADER:  return "table column header";
        case ATSPI_ROLE_TABLE_ROW:            return "table row";
        case ATSPI_ROLE_TABLE_CELL:           return "table cell";
        case ATSPI_ROLE_LINK:                 return "link";
        case ATSPI_ROLE_LIST:                 return "list";
        case ATSPI_ROLE_LIST_ITEM:            return "list item";
        case ATSPI_ROLE_TREE:                 return "tree";
        case ATSPI_ROLE_TREE_ITEM:            return "tree item";
        case ATSPI_ROLE_PROGRESS_BAR:         return "progress bar";
        case ATSPI_ROLE_PANEL:                return "panel";
        case ATSPI_ROLE_DIALOG:               return "dialog";
        case ATSPI_ROLE_WINDOW:               return "window";
        case ATSPI_ROLE_SCROLL_BAR:           return "scroll bar";
        case ATSPI_ROLE_TOOL_TIP:             return "tool tip";
        case ATSPI_ROLE_STATUS_BAR:           return "status bar";
        case ATSPI_ROLE_GROUPING:             return "grouping";
        case ATSPI_ROLE_NOTIFICATION:         return "notification";
        default:                              return "unknown";
    }
}

// The node's area in the coordinates asked for: the screen's, the window's or its parent's.
AtspiSnapshot::Bounds boundsIn (const AtspiSnapshot& snapshot, const AtspiSnapshot::Node& node, uint32_t coordinates)
{
    auto area = node.bounds;
    if (coordinates == ATSPI_COORD_TYPE_WINDOW)
    {
        area.x -= snapshot.windowX;
        area.y -= snapshot.windowY;
    }
    else if (coordinates == ATSPI_COORD_TYPE_PARENT)
    {
        if (const auto* parent = snapshot.find (node.parent); parent != nullptr && parent->hasComponent())
        {
            area.x -= parent->bounds.x;
            area.y -= parent->bounds.y;
        }
    }
    return area;
}

// The deepest node under a point on the screen, or -1.
int nodeAt (const AtspiSnapshot& snapshot, const AtspiSnapshot::Node& node, int x, int y)
{
    for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
        if (const auto* found = snapshot.find (*child);
            found != nullptr && found->has (ATSPI_STATE_SHOWING) && found->bounds.contains (x, y))
        {
            const int deeper = nodeAt (snapshot, *found, x, y);
            return deeper >= 0 ? deeper : found->id;
        }
    return -1;
}

// One line of text, so every boundary but a character or a word takes it all.
Span spanOf (const juce::String& whole, int offset, uint32_t boundary, bool granularity)
{
    const int length = whole.length();
    if (offset < 0 || offset > length)
        return { std::string(), 0, 0 };

    const bool character = granularity ? boundary == ATSPI_TEXT_GRANULARITY_CHAR : boundary == ATSPI_TEXT_BOUNDARY_CHAR;
    const bool word = granularity ? boundary == ATSPI_TEXT_GRANULARITY_WORD
                                  : boundary == ATSPI_TEXT_BOUNDARY_WORD_START || boundary == ATSPI_TEXT_BOUNDARY_WORD_END;
    int start = 0, end = length;
    if (character)
    {
        start = offset;
        end = std::min (offset + 1, length);
    }
    else if (word)
    {
        start = offset;
        while (start > 0 && ! juce::CharacterFunctions::isWhitespace (whole[start - 1]))
            --start;
        end = offset;
        while (end < length && ! juce::CharacterFunctions::isWhitespace (whole[end]))
            ++end;
        while (end < length && juce::CharacterFunctions::isWhitespace (whole[end]))
            ++end;
    }
    return { whole.substring (start, end).toStdString(), start, end };
}

juce::String textOf (const AtspiSnapshot::Node& node)
{
    return juce::String::fromUTF8 (node.text ? node.text->c_str() : "");
}
} // namespace

unsigned AtspiObject::interfacesOf (const AtspiSnapshot::Node& node)
{
    unsigned found = node.id == AtspiSnapshot::rootId ? application : component;
    if (! node.actions.empty())
        found |= action;
    if (node.value)
        found |= value;
    if (node.text)
        found |= text;
    if (node.selectedChildren)
        found |= selection;
    return found;
}

sdbus::ObjectPath AtspiObject::pathOf (int id)
{
    return sdbus::ObjectPath ("/org/a11y/atspi/accessible/" + (id == AtspiSnapshot::rootId ? std::string ("root")
                                                                                            : std::to_string (id)));
}

AtspiObject::Reference AtspiObject::nullReference()
{
    return { std::string(), sdbus::ObjectPath ("/org/a11y/atspi/null") };
}

AtspiObject::AtspiObject (sdbus::IConnection& connection, Context& sharedContext, const AtspiSnapshot::Node& node)
    : context (sharedContext),
      id (node.id),
      served (interfacesOf (node)),
      dbusObject (sdbus::createObject (connection, pathOf (node.id)))
{
    addAccessible();
    addAccessibleFamily();
    if (served & application) addApplication();
    if (served & component)   addComponent();
    if (served & action)      addAction();
    if (served & value)       addValue();
    if (served & text)
    {
        addText();
        addFixedText();
    }
    if (served & selection)   addSelection();
    dbusObject->finishRegistration();
}

AtspiObject::Current AtspiObject::current() const
{
    auto snapshot = context.snapshot();
    const auto* node = snapshot->find (id);
    return { snapshot, node != nullptr ? *node : gone() };
}

AtspiObject::Reference AtspiObject::referenceTo (int target) const
{
    return target >= 0 ? Reference { context.busName, pathOf (target) } : nullReference();
}

bool AtspiObject::perform (AtspiRequest::Kind kind, int index, double newValue) const
{
    return context.perform (AtspiRequest { kind, id, index, newValue });
}

void AtspiObject::addAccessible()
{
    auto& o = *dbusObject;
    const auto in = accessibleInterface;
    o.registerProperty ("Name").onInterface (in).withGetter ([this] { return current().node.name; });
    o.registerProperty ("Description").onInterface (in).withGetter ([this] { return current().node.description; });
    o.registerProperty ("Parent").onInterface (in).withGetter ([this]
    {
        return id == AtspiSnapshot::rootId ? context.desktop : referenceTo (current().node.parent);
    });
    o.registerProperty ("ChildCount").onInterface (in).withGetter ([this] { return (int32_t) current().node.children.size(); });
    o.registerProperty ("Locale").onInterface (in).withGetter ([] { return std::string(); });
    o.registerProperty ("AccessibleId").onInterface (in).withGetter ([this] { return std::to_string (id); });

    o.registerMethod ("GetRole").onInterface (in).implementedAs ([this] { return current().node.role; });
    o.registerMethod ("GetRoleName").onInterface (in).implementedAs ([this] { return std::string (roleName (current().node.role)); });
    o.registerMethod ("GetLocalizedRoleName").onInterface (in).implementedAs ([this]
    {
        return std::string (roleName (current().node.role));
    });
    o.registerMethod ("GetState").onInterface (in).implementedAs ([this]
    {
        const auto states = current().node.states;
        return std::vector<uint32_t> { (uint32_t) states, (uint32_t) (states >> 32) };
    });
    o.registerMethod ("GetAttributes").onInterface (in).implementedAs ([] { return Attributes { { "toolkit", "JUCE" } }; });
    o.registerMethod ("GetApplication").onInterface (in).implementedAs ([this] { return referenceTo (AtspiSnapshot::rootId); });
    o.registerMethod ("GetInterfaces").onInterface (in).implementedAs ([this]
    {
        std::vector<std::string> names { accessibleInterface };
        const std::pair<unsigned, const char*> all[] = {
            { application, applicationInterface }, { component, componentInterface }, { action, actionInterface },
            { value, valueInterface }, { text, textInterface }, { selection, selectionInterface } };
        for (const auto& [bit, name] : all)
            if (served & bit)
                names.push_back (name);
        return names;
    });
}

// Where the node stands among the others.
void AtspiObject::addAccessibleFamily()
{
    auto& o = *dbusObject;
    const auto in = accessibleInterface;
    o.registerMethod ("GetChildAtIndex").onInterface (in).implementedAs ([this] (int32_t index)
    {
        const auto now = current();
        const auto& children = now.node.children;
        return index >= 0 && index < (int32_t) children.size() ? referenceTo (children[(size_t) index]) : nullReference();
    });
    o.registerMethod ("GetChildren").onInterface (in).implementedAs ([this]
    {
        std::vector<Reference> children;
        const auto now = current();
        for (const int child : now.node.children)
            children.push_back (referenceTo (child));
        return children;
    });
    o.registerMethod ("GetIndexInParent").onInterface (in).implementedAs ([this]
    {
        const auto now = current();
        if (const auto* parent = now.snapshot->find (now.node.parent))
        {
            const auto& siblings = parent->children;
            const auto found = std::find (siblings.begin(), siblings.end(), id);
            if (found != siblings.end())
                return (int32_t) (found - siblings.begin());
        }
        return (int32_t) -1;
    });
    o.registerMethod ("GetRelationSet").onInterface (in).implementedAs ([this]
    {
        std::vector<sdbus::Struct<uint32_t, std::vector<Reference>>> relations;
        const auto now = current();
        if (! now.node.memberOf.empty())
        {
            std::vector<Reference> members;
            for (const int member : now.node.memberOf)
                members.push_back (referenceTo (member));
            relations.push_back ({ (uint32_t) ATSPI_RELATION_MEMBER_OF, members });
        }
        return relations;
    });
}

void AtspiObject::addApplication()
{
    auto& o = *dbusObject;
    const auto in = applicationInterface;
    o.registerProperty ("ToolkitName").onInterface (in).withGetter ([] { return std::string ("JUCE"); });
    o.registerProperty ("Version").onInterface (in).withGetter ([]
    {
        return juce::SystemStats::getJUCEVersion().fromFirstOccurrenceOf ("v", false, false).toStdString();
    });
    o.registerProperty ("AtspiVersion").onInterface (in).withGetter ([] { return std::string ("2.1"); });
    o.registerProperty ("Id").onInterface (in)
        .withGetter ([this] { return context.applicationId; })
        .withSetter ([this] (const int32_t& newId) { context.applicationId = newId; });
    o.registerMethod ("GetLocale").onInterface (in).implementedAs ([] (uint32_t)
    {
        return std::string();
    });
    // An application without a bus of its own: clients keep asking through the registry's.
    o.registerMethod ("GetApplicationBusAddress").onInterface (in).implementedAs ([] { return std::string(); });
}

void AtspiObject::addComponent()
{
    auto& o = *dbusObject;
    const auto in = componentInterface;
    o.registerMethod ("Contains").onInterface (in)
        .implementedAs ([this] (int32_t x, int32_t y, uint32_t coordinates)
        {
            const auto now = current();
            return boundsIn (*now.snapshot, now.node, coordinates).contains (x, y);
        });
    o.registerMethod ("GetAccessibleAtPoint").onInterface (in)
        .implementedAs ([this] (int32_t x, int32_t y, uint32_t coordinates)
        {
            const auto now = current();
            const auto area = boundsIn (*now.snapshot, now.node, coordinates);
            return referenceTo (nodeAt (*now.snapshot, now.node, x - area.x + now.node.bounds.x, y - area.y + now.node.bounds.y));
        });
    o.registerMethod ("GetExtents").onInterface (in).implementedAs ([this] (uint32_t coordinates)
    {
        const auto now = current();
        const auto area = boundsIn (*now.snapshot, now.node, coordinates);
        return Extents { area.x, area.y, area.width, area.height };
    });
    o.registerMethod ("GetPosition").onInterface (in)
        .implementedAs ([this] (uint32_t coordinates)
        {
            const auto now = current();
            const auto area = boundsIn (*now.snapshot, now.node, coordinates);
            return std::tuple<int32_t, int32_t> { area.x, area.y };
        });
    o.registerMethod ("GetSize").onInterface (in).implementedAs ([this]
    {
        const auto now = current();
        const auto& area = now.node.bounds;
        return std::tuple<int32_t, int32_t> { area.width, area.height };
    });
    o.registerMethod ("GetLayer").onInterface (in).implementedAs ([this]
    {
        return (uint32_t) (current().node.role == ATSPI_ROLE_FRAME ? ATSPI_LAYER_WINDOW : ATSPI_LAYER_WIDGET);
    });
    o.registerMethod ("GetMDIZOrder").onInterface (in).implementedAs ([] { return (int16_t) 0; });
    o.registerMethod ("GrabFocus").onInterface (in).implementedAs ([this] { return perform (AtspiRequest::Kind::grabFocus); });
    o.registerMethod ("GetAlpha").onInterface (in).implementedAs ([] { return 1.0; });
    // The window keeps its own layout: nothing is moved or resized from outside.
    o.registerMethod ("SetExtents").onInterface (in)
        .implementedAs ([] (int32_t, int32_t, int32_t, int32_t, uint32_t) { return false; });
    o.registerMethod ("SetPosition").onInterface (in)
        .implementedAs ([] (int32_t, int32_t, uint32_t) { return false; });
    o.registerMethod ("SetSize").onInterface (in)
        .implementedAs ([] (int32_t, int32_t) { return false; });
    o.registerMethod ("ScrollTo").onInterface (in)
        .implementedAs ([this] (uint32_t) { return perform (AtspiRequest::Kind::grabFocus); });
    o.registerMethod ("ScrollToPoint").onInterface (in)
        .implementedAs ([] (uint32_t, int32_t, int32_t) { return false; });
}

void AtspiObject::addAction()
{
    auto& o = *dbusObject;
    const auto in = actionInterface;
    const auto name = [this] (int32_t index)
    {
        const auto now = current();
        const auto& actions = now.node.actions;
        return index >= 0 && index < (int32_t) actions.size() ? actions[(size_t) index] : std::string();
    };
    o.registerProperty ("NActions").onInterface (in).withGetter ([this] { return (int32_t) current().node.actions.size(); });
    o.registerMethod ("GetDescription").onInterface (in).implementedAs ([] (int32_t)
    {
        return std::string();
    });
    o.registerMethod ("GetName").onInterface (in).implementedAs (name);
    o.registerMethod ("GetLocalizedName").onInterface (in).implementedAs (name);
    o.registerMethod ("GetKeyBinding").onInterface (in).implementedAs ([] (int32_t)
    {
        return std::string();
    });
    o.registerMethod ("GetActions").onInterface (in).implementedAs ([this]
    {
        std::vector<sdbus::Struct<std::string, std::string, std::string>> actions;
        const auto now = current();
        for (const auto& action : now.node.actions)
            actions.push_back ({ action, std::string(), std::string() });
        return actions;
    });
    o.registerMethod ("DoAction").onInterface (in).implementedAs ([this] (int32_t index)
    {
        return perform (AtspiRequest::Kind::action, index);
    });
}

void AtspiObject::addValue()
{
    auto& o = *dbusObject;
    const auto in = valueInterface;
    const auto field = [this] (double AtspiSnapshot::Value::*member)
    {
        return [this, member]
        {
            const auto now = current();
            return now.node.value ? *now.node.value.*member : 0.0;
        };
    };
    o.registerProperty ("MinimumValue").onInterface (in).withGetter (field (&AtspiSnapshot::Value::minimum));
    o.registerProperty ("MaximumValue").onInterface (in).withGetter (field (&AtspiSnapshot::Value::maximum));
    o.registerProperty ("MinimumIncrement").onInterface (in).withGetter (field (&AtspiSnapshot::Value::step));
    o.registerProperty ("CurrentValue").onInterface (in)
        .withGetter (field (&AtspiSnapshot::Value::current))
        .withSetter ([this] (const double& newValue)
        {
            if (! std::isnan (newValue))
                perform (AtspiRequest::Kind::setValue, 0, newValue);
        });
    o.registerProperty ("Text").onInterface (in).withGetter ([this]
    {
        const auto now = current();
        return now.node.value ? now.node.value->text : std::string();
    });
}

void AtspiObject::addText()
{
    auto& o = *dbusObject;
    const auto in = textInterface;
    const auto length = [this] { return (int32_t) textOf (current().node).length(); };
    const auto extents = [this] (uint32_t coordinates)
    {
        const auto now = current();
        const auto area = boundsIn (*now.snapshot, now.node, coordinates);
        return std::tuple<int32_t, int32_t, int32_t, int32_t> { area.x, area.y, area.width, area.height };
    };
    const auto span = [this] (bool granularity)
    {
        return [this, granularity] (int32_t offset, uint32_t boundary) { return spanOf (textOf (current().node), offset, boundary, granularity); };
    };
    const auto nothingAround = [] (int32_t, uint32_t) { return Span { std::string(), 0, 0 }; };

    o.registerProperty ("CharacterCount").onInterface (in).withGetter (length);
    o.registerMethod ("GetStringAtOffset").onInterface (in).implementedAs (span (true));
    o.registerMethod ("GetText").onInterface (in)
        .implementedAs ([this] (int32_t start, int32_t end)
        {
            const auto whole = textOf (current().node);
            return whole.substring (std::max (0, start), end < 0 ? whole.length() : end).toStdString();
        });
    o.registerMethod ("GetTextBeforeOffset").onInterface (in).implementedAs (nothingAround);
    o.registerMethod ("GetTextAtOffset").onInterface (in).implementedAs (span (false));
    o.registerMethod ("GetTextAfterOffset").onInterface (in).implementedAs (nothingAround);
    o.registerMethod ("GetCharacterAtOffset").onInterface (in).implementedAs ([this] (int32_t offset)
    {
        const auto whole = textOf (current().node);
        return offset >= 0 && offset < whole.length() ? (int32_t) whole[offset] : (int32_t) 0;
    });
    o.registerMethod ("GetCharacterExtents").onInterface (in).implementedAs ([extents] (int32_t, uint32_t coordinates)
        {
            return extents (coordinates);
        });
    o.registerMethod ("GetRangeExtents").onInterface (in).implementedAs ([extents] (int32_t, int32_t, uint32_t coordinates)
        {
            return extents (coordinates);
        });
}

// The window's texts have no selection, attributes or scrolling that a reader needs, and only a
// name box has a caret, which moves with the keys: what the text interface answers about the
// rest is always the same.
void AtspiObject::addFixedText()
{
    auto& o = *dbusObject;
    const auto in = textInterface;
    const auto length = [this] { return (int32_t) textOf (current().node).length(); };

    o.registerProperty ("CaretOffset").onInterface (in).withGetter ([this] { return (int32_t) current().node.caret; });
    o.registerMethod ("SetCaretOffset").onInterface (in).implementedAs ([] (int32_t) { return false; });
    o.registerMethod ("GetAttributeValue").onInterface (in)
        .implementedAs ([] (int32_t, std::string) { return std::string(); });
    o.registerMethod ("GetAttributes").onInterface (in).implementedAs ([length] (int32_t)
        {
            return std::tuple<Attributes, int32_t, int32_t> { Attributes(), 0, length() };
        });
    o.registerMethod ("GetDefaultAttributes").onInterface (in).implementedAs ([] { return Attributes(); });
    o.registerMethod ("GetOffsetAtPoint").onInterface (in)
        .implementedAs ([] (int32_t, int32_t, uint32_t) { return (int32_t) -1; });
    o.registerMethod ("GetNSelections").onInterface (in).implementedAs ([] { return (int32_t) 0; });
    o.registerMethod ("GetSelection").onInterface (in).implementedAs ([] (int32_t)
        {
            return std::tuple<int32_t, int32_t> { 0, 0 };
        });
    o.registerMethod ("AddSelection").onInterface (in)
        .implementedAs ([] (int32_t, int32_t) { return false; });
    o.registerMethod ("RemoveSelection").onInterface (in)
        .implementedAs ([] (int32_t) { return false; });
    o.registerMethod ("SetSelection").onInterface (in)
        .implementedAs ([] (int32_t, int32_t, int32_t) { return false; });
    o.registerMethod ("GetBoundedRanges").onInterface (in)
        .implementedAs ([] (int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t)
        {
            return std::vector<sdbus::Struct<int32_t, int32_t, std::string, sdbus::Variant>>();
        });
    o.registerMethod ("GetAttributeRun").onInterface (in).implementedAs ([length] (int32_t, bool)
        {
            return std::tuple<Attributes, int32_t, int32_t> { Attributes(), 0, length() };
        });
    o.registerMethod ("GetDefaultAttributeSet").onInterface (in).implementedAs ([] { return Attributes(); });
    o.registerMethod ("ScrollSubstringTo").onInterface (in)
        .implementedAs ([] (int32_t, int32_t, uint32_t) { return false; });
    o.registerMethod ("ScrollSubstringToPoint").onInterface (in)
        .implementedAs ([] (int32_t, int32_t, uint32_t, int32_t, int32_t) { return false; });
}

void AtspiObject::addSelection()
{
    auto& o = *dbusObject;
    const auto in = selectionInterface;
    const auto selected = [this]
    {
        const auto now = current();
        return now.node.selectedChildren ? *now.node.selectedChildren : std::vector<int>();
    };
    const auto refuse = [] (int32_t) { return false; };
    const auto refuseAll = [] { return false; };

    o.registerProperty ("NSelectedChildren").onInterface (in).withGetter ([selected] { return (int32_t) selected().size(); });
    o.registerMethod ("GetSelectedChild").onInterface (in)
        .implementedAs ([this, selected] (int32_t index)
        {
            const auto chosen = selected();
            const auto now = current();
            const auto& children = now.node.children;
            if (index < 0 || index >= (int32_t) chosen.size() || chosen[(size_t) index] >= (int) children.size())
                return nullReference();
            return referenceTo (children[(size_t) chosen[(size_t) index]]);
        });
    o.registerMethod ("SelectChild").onInterface (in).implementedAs ([this] (int32_t index)
    {
        return perform (AtspiRequest::Kind::selectChild, index);
    });
    o.registerMethod ("IsChildSelected").onInterface (in)
        .implementedAs ([selected] (int32_t index)
        {
            const auto chosen = selected();
            return std::find (chosen.begin(), chosen.end(), index) != chosen.end();
        });
    // A length is always chosen: the choice can move, but not be taken away or doubled.
    o.registerMethod ("DeselectSelectedChild").onInterface (in).implementedAs (refuse);
    o.registerMethod ("DeselectChild").onInterface (in).implementedAs (refuse);
    o.registerMethod ("SelectAll").onInterface (in).implementedAs (refuseAll);
    o.registerMethod ("ClearSelection").onInterface (in).implementedAs (refuseAll);
}
