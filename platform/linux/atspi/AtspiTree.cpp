#include "platform/linux/atspi/AtspiTree.h"

#include "desktop/AccessibleHints.h"

#include <atspi/atspi-constants.h>

#include <algorithm>

namespace
{
using Role = juce::AccessibilityRole;

uint64_t bit (AtspiStateType state) { return uint64_t { 1 } << (unsigned) state; }

uint32_t atspiRole (Role role)
{
    switch (role)
    {
        case Role::button:        return ATSPI_ROLE_PUSH_BUTTON;
        case Role::toggleButton:  return ATSPI_ROLE_TOGGLE_BUTTON;
        case Role::radioButton:   return ATSPI_ROLE_RADIO_BUTTON;
        case Role::comboBox:      return ATSPI_ROLE_COMBO_BOX;
        case Role::image:         return ATSPI_ROLE_IMAGE;
        case Role::slider:        return ATSPI_ROLE_SLIDER;
        case Role::label:         return ATSPI_ROLE_LABEL;
        case Role::staticText:    return ATSPI_ROLE_STATIC;
        // As GTK's entries read, so a reader speaks a name box as it does the desktop's others.
        case Role::editableText:  return ATSPI_ROLE_TEXT;
        case Role::menuItem:      return ATSPI_ROLE_MENU_ITEM;
        case Role::menuBar:       return ATSPI_ROLE_MENU_BAR;
        case Role::popupMenu:     return ATSPI_ROLE_POPUP_MENU;
        case Role::table:         return ATSPI_ROLE_TABLE;
        case Role::tableHeader:   return ATSPI_ROLE_TABLE_COLUMN_HEADER;
        case Role::column:        return ATSPI_ROLE_TABLE_COLUMN_HEADER;
        case Role::row:           return ATSPI_ROLE_TABLE_ROW;
        case Role::cell:          return ATSPI_ROLE_TABLE_CELL;
        case Role::hyperlink:     return ATSPI_ROLE_LINK;
        case Role::list:          return ATSPI_ROLE_LIST;
        case Role::listItem:      return ATSPI_ROLE_LIST_ITEM;
        case Role::tree:          return ATSPI_ROLE_TREE;
        case Role::treeItem:      return ATSPI_ROLE_TREE_ITEM;
        case Role::progressBar:   return ATSPI_ROLE_PROGRESS_BAR;
        case Role::group:         return ATSPI_ROLE_PANEL;
        case Role::dialogWindow:  return ATSPI_ROLE_DIALOG;
        case Role::window:        return ATSPI_ROLE_WINDOW;
        case Role::scrollBar:     return ATSPI_ROLE_SCROLL_BAR;
        case Role::tooltip:       return ATSPI_ROLE_TOOL_TIP;
        case Role::splashScreen:  return ATSPI_ROLE_WINDOW;
        case Role::ignored:
        case Role::unspecified:   break;
    }
    return ATSPI_ROLE_UNKNOWN;
}

// Containers that only lay out what they hold: their controls are served as children of the
// nearest node above them. A scroll bar moves a column that the focus scrolls by itself.
enum class Place { control, container, skipped };

Place placeOf (const juce::Component& component, const juce::AccessibilityHandler* handler)
{
    if (! component.isVisible())
        return Place::skipped;
    if (handler == nullptr || handler->isIgnored())
        return Place::container;
    switch (handler->getRole())
    {
        case Role::scrollBar:    return Place::skipped;
        case Role::ignored:
        case Role::unspecified:
        case Role::window:       return Place::container;
        case Role::group:        return handler->getTitle().isEmpty() ? Place::container : Place::control;
        default:                 return Place::control;
    }
}

std::vector<juce::Component*> inReadingOrder (juce::Component& parent)
{
    std::vector<juce::Component*> children (parent.getChildren().begin(), parent.getChildren().end());
    std::stable_sort (children.begin(), children.end(), [] (const juce::Component* a, const juce::Component* b)
    {
        return a->getY() != b->getY() ? a->getY() < b->getY() : a->getX() < b->getX();
    });
    return children;
}

std::string text (const juce::String& s) { return s.toStdString(); }
} // namespace

AtspiTree::AtspiTree (juce::Component& windowToServe, juce::String name)
    : window (windowToServe),
      applicationName (std::move (name))
{
    entries.resize (1);
}

int AtspiTree::idFor (Kind kind, juce::Component* component, int item)
{
    const auto key = std::make_tuple (kind, component, item);
    if (const auto found = ids.find (key); found != ids.end())
        return found->second;
    const int id = (int) entries.size();
    entries.push_back ({ kind, component, item });
    ids.emplace (key, id);
    return id;
}

AtspiSnapshot::Node& AtspiTree::add (AtspiSnapshot& snapshot, int id, int parent)
{
    if ((int) snapshot.nodes.size() <= id)
        snapshot.nodes.resize ((size_t) id + 1);
    auto& node = snapshot.nodes[(size_t) id].emplace();
    node.id = id;
    node.parent = parent;
    if (parent >= 0 && snapshot.nodes[(size_t) parent])
        snapshot.nodes[(size_t) parent]->children.push_back (id);
    return node;
}

AtspiSnapshot::Bounds AtspiTree::boundsOf (const juce::Component& component) const
{
    const auto area = component.getScreenBounds();
    return { area.getX(), area.getY(), area.getWidth(), area.getHeight() };
}

AtspiSnapshot AtspiTree::build()
{
    AtspiSnapshot snapshot;
    auto& root = add (snapshot, AtspiSnapshot::rootId, -1);
    root.role = ATSPI_ROLE_APPLICATION;
    root.name = text (applicationName);

    // On X11 whether a window shows is a question to the display server: asked once a second.
    const auto now = juce::Time::getMillisecondCounter();
    if (now - showingAskedAt >= 1000 || ! showingKnown)
    {
        showingWhenAsked = window.isShowing();
        showingAskedAt = now;
        showingKnown = true;
    }
    const bool showing = showingWhenAsked;
    const int frameId = idFor (Kind::frame, &window, 0);
    {
        auto& frame = add (snapshot, frameId, AtspiSnapshot::rootId);
        frame.role = ATSPI_ROLE_FRAME;
        frame.name = text (window.getName());
        frame.bounds = boundsOf (window);
        frame.states = bit (ATSPI_STATE_ENABLED) | bit (ATSPI_STATE_SENSITIVE) | bit (ATSPI_STATE_VISIBLE)
                       | bit (ATSPI_STATE_FOCUSABLE);
        if (showing)
            frame.states |= bit (ATSPI_STATE_SHOWING);
        if (auto* topLevel = dynamic_cast<juce::TopLevelWindow*> (&window); topLevel != nullptr && topLevel->isActiveWindow())
            frame.states |= bit (ATSPI_STATE_ACTIVE);
        if (auto* resizable = dynamic_cast<juce::ResizableWindow*> (&window); resizable != nullptr && resizable->isResizable())
            frame.states |= bit (ATSPI_STATE_RESIZABLE);
        snapshot.windowX = frame.bounds.x;
        snapshot.windowY = frame.bounds.y;
    }

    collect (snapshot, window, frameId, showing);

    addOtherWindows (snapshot);

    auto& notice = add (snapshot, idFor (Kind::notification, nullptr, 0), frameId);
    notice.role = ATSPI_ROLE_NOTIFICATION;
    notice.name = text (announcement);
    notice.text = notice.name;
    if (announcing)
        notice.states = bit (ATSPI_STATE_VISIBLE) | bit (ATSPI_STATE_SHOWING);

    for (auto& node : snapshot.nodes)
    {
        if (! node)
            continue;
        if (node->has (ATSPI_STATE_FOCUSED))
            snapshot.focused = node->id;
        if (node->role == ATSPI_ROLE_RADIO_BUTTON)
            if (const auto* group = snapshot.find (node->parent); group != nullptr && group->role == ATSPI_ROLE_GROUPING)
                node->memberOf = group->children;
    }
    return snapshot;
}

void AtspiTree::addOtherWindows (AtspiSnapshot& snapshot)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* other = desktop.getComponent (i);
        auto* handler = other != nullptr && other != &window && other->isVisible() ? other->getAccessibilityHandler() : nullptr;
        if (handler == nullptr || handler->isIgnored())
            continue;

        const auto role = handler->getRole();
        const int id = idFor (Kind::frame, other, 0);
        {
            auto& node = add (snapshot, id, AtspiSnapshot::rootId);
            node.role = role == Role::window ? (uint32_t) ATSPI_ROLE_FRAME : atspiRole (role);
            node.name = text (handler->getTitle().isNotEmpty() ? handler->getTitle() : other->getName());
            node.description = text (handler->getDescription());
            node.bounds = boundsOf (*other);
            node.states = bit (ATSPI_STATE_ENABLED) | bit (ATSPI_STATE_SENSITIVE) | bit (ATSPI_STATE_VISIBLE)
                          | bit (ATSPI_STATE_SHOWING);
            auto* topLevel = dynamic_cast<juce::TopLevelWindow*> (other);
            // A pop-up menu holds the keyboard while it is open; a window is active when the
            // desktop says so.
            if (topLevel != nullptr ? topLevel->isActiveWindow() : other->hasKeyboardFocus (true))
                node.states |= bit (ATSPI_STATE_ACTIVE);
            if (role == Role::dialogWindow)
                node.states |= bit (ATSPI_STATE_MODAL);
        }
        collect (snapshot, *other, id, true);
        markAccessibilityFocus (snapshot, *other);
        dropRepeatedDescription (snapshot, id);
    }
}

// A reader opening a dialog speaks the labels in it that name no control, then the dialog's
// description. The framework's message boxes carry their message as both, so it was heard
// twice; a GTK dialog carries it in its labels alone.
void AtspiTree::dropRepeatedDescription (AtspiSnapshot& snapshot, int windowId)
{
    auto& window = *snapshot.nodes[(size_t) windowId];
    if (window.description.empty())
        return;
    for (const int child : window.children)
    {
        const auto* node = snapshot.find (child);
        if (node != nullptr && (node->role == ATSPI_ROLE_LABEL || node->role == ATSPI_ROLE_STATIC)
            && node->name == window.description)
        {
            window.description.clear();
            return;
        }
    }
}

// Menu items never take the keyboard: the highlighted one holds the accessibility focus.
void AtspiTree::markAccessibilityFocus (AtspiSnapshot& snapshot, juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* handler = child->getAccessibilityHandler();
            handler != nullptr && handler->getRole() == Role::menuItem && handler->hasFocus (false))
        {
            const auto found = ids.find (std::make_tuple (Kind::control, child, 0));
            if (found != ids.end() && (int) snapshot.nodes.size() > found->second && snapshot.nodes[(size_t) found->second])
                snapshot.nodes[(size_t) found->second]->states |= bit (ATSPI_STATE_FOCUSED) | bit (ATSPI_STATE_SELECTED);
        }
        markAccessibilityFocus (snapshot, *child);
    }
}

void AtspiTree::collect (AtspiSnapshot& snapshot, juce::Component& parent, int parentId, bool windowShowing)
{
    for (auto* child : inReadingOrder (parent))
    {
        auto* handler = child->getAccessibilityHandler();
        switch (placeOf (*child, handler))
        {
            case Place::skipped:   break;
            case Place::container: collect (snapshot, *child, parentId, windowShowing); break;
            case Place::control:   addControl (snapshot, *child, *handler, parentId, windowShowing); break;
        }
    }
}

void AtspiTree::addControl (AtspiSnapshot& snapshot, juce::Component& component, juce::AccessibilityHandler& handler,
                            int parentId, bool windowShowing)
{
    const auto role = handler.getRole();

    auto* button = dynamic_cast<juce::Button*> (&component);
    if (const auto choice = AccessibleHints::choiceTitle (component);
        button != nullptr && role == Role::radioButton && choice.isNotEmpty())
        parentId = addChoice (snapshot, *button, choice, parentId, windowShowing);

    const int id = idFor (Kind::control, &component, 0);
    auto& node = add (snapshot, id, parentId);
    node.role = atspiRole (role);
    if (role == Role::label && AccessibleHints::isStatusLine (component))
        node.role = ATSPI_ROLE_STATUS_BAR;

    // A drop-down list's handler names it after its current text; its own title is its name,
    // and the text its value.
    node.name = text (role == Role::comboBox && component.getTitle().isNotEmpty() ? component.getTitle()
                                                                                  : handler.getTitle());
    node.description = text (handler.getDescription());
    node.bounds = boundsOf (component);
    node.states = statesOf (component, handler.getCurrentState(), windowShowing);

    const auto& actions = handler.getActions();
    if (actions.contains (juce::AccessibilityActionType::press))
        node.actions.push_back (role == Role::comboBox ? "press" : "click");

    if (auto* value = handler.getValueInterface())
    {
        if (const auto range = value->getRange(); range.isValid())
            node.value = AtspiSnapshot::Value { value->getCurrentValue(), range.getMinimumValue(),
                                                range.getMaximumValue(), range.getInterval(),
                                                text (value->getCurrentValueAsString()) };
    }

    if (role == Role::label || role == Role::staticText)
        node.text = node.name;

    if (auto* typed = role == Role::editableText ? handler.getTextInterface() : nullptr)
    {
        node.text = typed->isDisplayingProtectedText() ? std::string() : text (typed->getText ({ 0, typed->getTotalNumCharacters() }));
        node.caret = typed->getTextInsertionOffset();
        if (! typed->isReadOnly())
            node.states |= bit (ATSPI_STATE_EDITABLE);
        auto* editor = dynamic_cast<juce::TextEditor*> (&component);
        node.states |= bit (editor != nullptr && editor->isMultiLine() ? ATSPI_STATE_MULTI_LINE : ATSPI_STATE_SINGLE_LINE);
    }

    if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
    {
        // A list that shows a text none of its items has (the save chooser's folder, a path
        // browsed to or typed) has no selected item for a reader to take its value from: it
        // reads the text shown instead.
        if (box->getSelectedItemIndex() < 0 && box->getText().isNotEmpty())
            node.text = text (box->getText());
        addItems (snapshot, *box, id, windowShowing);
    }
}

int AtspiTree::addChoice (AtspiSnapshot& snapshot, juce::Button& button, const juce::String& title, int parentId,
                          bool windowShowing)
{
    const int choiceId = idFor (Kind::choice, button.getParentComponent(), button.getRadioGroupId());
    if (snapshot.find (choiceId) == nullptr)
    {
        auto& group = add (snapshot, choiceId, parentId);
        group.role = ATSPI_ROLE_GROUPING;
        group.name = text (title);
        group.bounds = boundsOf (button);
        group.states = bit (ATSPI_STATE_ENABLED) | bit (ATSPI_STATE_SENSITIVE) | bit (ATSPI_STATE_VISIBLE);
        if (windowShowing)
            group.states |= bit (ATSPI_STATE_SHOWING);
    }
    // The group spans every button of the choice.
    auto& group = *snapshot.nodes[(size_t) choiceId];
    const auto area = button.getScreenBounds().getUnion (
        { group.bounds.x, group.bounds.y, group.bounds.width, group.bounds.height });
    group.bounds = { area.getX(), area.getY(), area.getWidth(), area.getHeight() };
    return choiceId;
}

uint64_t AtspiTree::statesOf (const juce::Component& component, const juce::AccessibleState& state, bool windowShowing)
{
    uint64_t states = 0;
    if (component.isEnabled())
        states |= bit (ATSPI_STATE_ENABLED) | bit (ATSPI_STATE_SENSITIVE);
    states |= bit (ATSPI_STATE_VISIBLE);
    if (windowShowing)
        states |= bit (ATSPI_STATE_SHOWING);
    if (component.isEnabled() && component.getWantsKeyboardFocus() && state.isFocusable())
        states |= bit (ATSPI_STATE_FOCUSABLE);
    if (component.hasKeyboardFocus (true))
        states |= bit (ATSPI_STATE_FOCUSED);

    static constexpr std::pair<bool (juce::AccessibleState::*)() const noexcept, AtspiStateType> fromHandler[] = {
        { &juce::AccessibleState::isCheckable, ATSPI_STATE_CHECKABLE },
        { &juce::AccessibleState::isChecked, ATSPI_STATE_CHECKED },
        { &juce::AccessibleState::isExpandable, ATSPI_STATE_EXPANDABLE },
        { &juce::AccessibleState::isExpanded, ATSPI_STATE_EXPANDED },
        { &juce::AccessibleState::isCollapsed, ATSPI_STATE_COLLAPSED },
        { &juce::AccessibleState::isSelectable, ATSPI_STATE_SELECTABLE },
        { &juce::AccessibleState::isSelected, ATSPI_STATE_SELECTED },
    };
    for (const auto& [test, atspiState] : fromHandler)
        if ((state.*test)())
            states |= bit (atspiState);
    return states;
}

void AtspiTree::addItems (AtspiSnapshot& snapshot, juce::ComboBox& box, int boxId, bool windowShowing)
{
    const int listId = idFor (Kind::list, &box, 0);
    auto& list = add (snapshot, listId, boxId);
    list.role = ATSPI_ROLE_LIST;
    list.name = text (box.getTitle());
    list.bounds = boundsOf (box);
    const auto common = (box.isEnabled() ? bit (ATSPI_STATE_ENABLED) | bit (ATSPI_STATE_SENSITIVE) : 0)
                        | bit (ATSPI_STATE_VISIBLE) | (windowShowing && box.isPopupActive() ? bit (ATSPI_STATE_SHOWING) : 0);
    list.states = common;
    list.selectedChildren.emplace();
    // Adding a node may move the others: what the items need of the list is copied first.
    const auto area = list.bounds;

    const int selected = box.getSelectedItemIndex();
    for (int i = 0; i < box.getNumItems(); ++i)
    {
        const int itemId = idFor (Kind::item, &box, i);
        auto& item = add (snapshot, itemId, listId);
        item.role = ATSPI_ROLE_LIST_ITEM;
        item.name = text (box.getItemText (i));
        item.bounds = area;
        item.states = common | bit (ATSPI_STATE_SELECTABLE) | (i == selected ? bit (ATSPI_STATE_SELECTED) : 0);
        item.actions.push_back ("click");
        if (i == selected)
            snapshot.nodes[(size_t) listId]->selectedChildren->push_back (i);
    }
}

void AtspiTree::showAnnouncement (const juce::String& textToShow)
{
    announcement = textToShow;
    announcing = true;
}

void AtspiTree::hideAnnouncement()
{
    announcing = false;
}

juce::Component* AtspiTree::componentOf (int id, Kind kind) const
{
    if (id <= 0 || id >= (int) entries.size() || entries[(size_t) id].kind != kind)
        return nullptr;
    return entries[(size_t) id].component.getComponent();
}

bool AtspiTree::doAction (int id, int index)
{
    if (index != 0)
        return false;
    if (auto* item = componentOf (id, Kind::item))
        return selectChild (idFor (Kind::list, item, 0), entries[(size_t) id].item, true);

    auto* component = componentOf (id, Kind::control);
    auto* handler = component != nullptr && component->isEnabled() ? component->getAccessibilityHandler() : nullptr;
    return handler != nullptr && handler->getActions().invoke (juce::AccessibilityActionType::press);
}

bool AtspiTree::setValue (int id, double newValue)
{
    auto* component = componentOf (id, Kind::control);
    auto* handler = component != nullptr && component->isEnabled() ? component->getAccessibilityHandler() : nullptr;
    auto* value = handler != nullptr ? handler->getValueInterface() : nullptr;
    if (value == nullptr || value->isReadOnly() || ! value->getRange().isValid())
        return false;
    value->setValue (newValue);
    return true;
}

bool AtspiTree::grabFocus (int id)
{
    auto* component = componentOf (id, Kind::control);
    if (component == nullptr || ! component->getWantsKeyboardFocus() || ! component->isShowing())
        return false;
    component->grabKeyboardFocus();
    return component->hasKeyboardFocus (true);
}

bool AtspiTree::selectChild (int id, int childIndex, bool select)
{
    auto* box = dynamic_cast<juce::ComboBox*> (componentOf (id, Kind::list));
    // One length is always chosen: the list can change its choice but not be left without one.
    if (box == nullptr || ! box->isEnabled() || ! select || childIndex < 0 || childIndex >= box->getNumItems())
        return false;
    box->setSelectedItemIndex (childIndex, juce::sendNotificationSync);
    return true;
}
