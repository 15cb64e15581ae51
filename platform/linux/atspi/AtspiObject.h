#pragma once

#include "platform/linux/atspi/AtspiRequest.h"
#include "platform/linux/atspi/AtspiSnapshot.h"

#include <sdbus-c++/sdbus-c++.h>

#include <functional>
#include <memory>
#include <string>

// One node of the window served on the accessibility bus, with the interfaces that its kind of
// control has. Every answer comes from the latest snapshot; what changes the window is handed
// to the message thread. Lives on the bus thread.
class AtspiObject
{
public:
    using Reference = sdbus::Struct<std::string, sdbus::ObjectPath>;

    // What all the objects of one connection share.
    struct Context
    {
        std::function<std::shared_ptr<const AtspiSnapshot>()> snapshot;
        std::function<bool (const AtspiRequest&)> perform;
        std::string busName;
        Reference desktop;
        int32_t applicationId = 0;
    };

    // The interfaces that a node needs, as bits: an object is made again when they change.
    static unsigned interfacesOf (const AtspiSnapshot::Node& node);

    static sdbus::ObjectPath pathOf (int id);
    static Reference nullReference();

    AtspiObject (sdbus::IConnection& connection, Context& context, const AtspiSnapshot::Node& node);

    unsigned interfaces() const noexcept { return served; }
    sdbus::IObject& object() noexcept { return *dbusObject; }

private:
    void addAccessible();
    void addAccessibleFamily();
    void addApplication();
    void addComponent();
    void addAction();
    void addValue();
    void addText();
    void addFixedText();
    void addSelection();

    // The node as the latest snapshot has it; a node that has gone answers as an empty one.
    struct Current
    {
        std::shared_ptr<const AtspiSnapshot> snapshot;
        const AtspiSnapshot::Node& node;
    };
    Current current() const;
    Reference referenceTo (int id) const;
    bool perform (AtspiRequest::Kind kind, int index = 0, double value = 0.0) const;

    Context& context;
    const int id;
    const unsigned served;
    std::unique_ptr<sdbus::IObject> dbusObject;
};
