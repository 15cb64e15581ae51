#pragma once

#include "platform/linux/atspi/AtspiSnapshot.h"

#include <string>
#include <variant>
#include <vector>

// The news between two moments of the window, as the accessibility bus carries it: a signal of
// an event interface sent from the object it concerns, with a detail, two numbers and a value.
struct AtspiEvent
{
    struct Reference
    {
        int id;
    };
    using Value = std::variant<int, double, std::string, Reference>;

    int source = 0;
    std::string interface;  // "Object", "Window" or "Focus", after "org.a11y.atspi.Event."
    std::string member;
    std::string detail;
    int detail1 = 0, detail2 = 0;
    Value value = 0;

    // Everything that differs from `before` to `after`, in the order a screen reader wants it:
    // the window's activation before the focus that it brings, the focus before what the
    // focused control now says, and a deactivation last.
    static std::vector<AtspiEvent> between (const AtspiSnapshot& before, const AtspiSnapshot& after);
};
