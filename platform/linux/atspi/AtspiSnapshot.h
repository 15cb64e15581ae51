#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the accessibility bus is told about the window at one moment: one node per served
// object, in plain values, so that the bus thread can answer every question from it without
// touching a component. The message thread makes a new one whenever something may have changed.
struct AtspiSnapshot
{
    struct Bounds
    {
        int x = 0, y = 0, width = 0, height = 0;

        bool contains (int px, int py) const noexcept
        {
            return px >= x && py >= y && px < x + width && py < y + height;
        }
        bool operator== (const Bounds& other) const noexcept
        {
            return x == other.x && y == other.y && width == other.width && height == other.height;
        }
        bool operator!= (const Bounds& other) const noexcept { return ! operator== (other); }
    };

    struct Value
    {
        double current = 0.0, minimum = 0.0, maximum = 0.0, step = 0.0;
        std::string text;
    };

    struct Node
    {
        int id = 0;
        int parent = -1;
        std::vector<int> children;
        uint32_t role = 0;
        std::string name, description;
        // Bit n is the AT-SPI state n.
        uint64_t states = 0;
        // On the screen.
        Bounds bounds;
        // The actions that DoAction takes, by index.
        std::vector<std::string> actions;
        std::optional<Value> value;
        std::optional<std::string> text;
        // Where an editable text's caret stands, in characters; -1 for a text without one.
        int caret = -1;
        // For a node that holds a choice among its children.
        std::optional<std::vector<int>> selectedChildren;
        // Nodes that form one group with this one, itself included.
        std::vector<int> memberOf;

        bool has (uint32_t state) const noexcept { return (states >> state) & 1u; }
        bool operator== (const Node& o) const
        {
            const auto sameValue = value.has_value() == o.value.has_value()
                                   && (! value || (value->current == o.value->current && value->minimum == o.value->minimum
                                                   && value->maximum == o.value->maximum && value->step == o.value->step
                                                   && value->text == o.value->text));
            return id == o.id && parent == o.parent && children == o.children && role == o.role && name == o.name
                   && description == o.description && states == o.states && bounds == o.bounds && actions == o.actions
                   && sameValue && text == o.text && caret == o.caret && selectedChildren == o.selectedChildren && memberOf == o.memberOf;
        }
        bool hasComponent() const noexcept { return id != rootId; }
    };

    static constexpr int rootId = 0;

    // Indexed by id: ids are small and never reused, a missing one is an empty slot.
    std::vector<std::optional<Node>> nodes;
    // Where the window's content begins on the screen, for coordinates relative to it.
    int windowX = 0, windowY = 0;
    int focused = -1;

    bool operator== (const AtspiSnapshot& o) const
    {
        return nodes == o.nodes && windowX == o.windowX && windowY == o.windowY && focused == o.focused;
    }

    const Node* find (int id) const noexcept
    {
        return id >= 0 && id < (int) nodes.size() && nodes[(size_t) id] ? &*nodes[(size_t) id] : nullptr;
    }
};
