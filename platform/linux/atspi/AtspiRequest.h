#pragma once

// What the accessibility bus asks the window to do to one of its nodes.
struct AtspiRequest
{
    enum class Kind { action, setValue, grabFocus, selectChild };

    Kind kind = Kind::action;
    int id = 0;
    int index = 0;
    double value = 0.0;
};
