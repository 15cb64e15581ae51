#include "platform/WindowMapWatch.h"

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <utility>

struct WindowMapWatch::Connection
{
    Display* display = nullptr;
    std::string name;

    ~Connection()
    {
        juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
        XCloseDisplay (display);
    }
};

WindowMapWatch::WindowMapWatch (std::function<void (bool)> changed) : onChange (std::move (changed)) {}

WindowMapWatch::~WindowMapWatch() = default;

bool WindowMapWatch::watch (std::uintptr_t window, const std::string& displayName)
{
    std::string name = displayName;
    if (name.empty())
    {
        const char* fromEnvironment = std::getenv ("DISPLAY");
        name = fromEnvironment != nullptr ? fromEnvironment : "";
    }

    if (connection != nullptr && connection->name == name && window == watched && window != 0)
        return true;
    if (connection != nullptr && watched != 0 && connection->name == name)
        XSelectInput (connection->display, watched, NoEventMask);
    watched = 0;
    if (window == 0)
        return false;

    if (connection == nullptr || connection->name != name)
    {
        connection = nullptr;
        Display* display = name.empty() ? nullptr : XOpenDisplay (name.c_str());
        if (display == nullptr)
            return false;
        connection = std::make_unique<Connection>();
        connection->display = display;
        connection->name = name;
        juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display), [this] (int) { readNotices(); });
    }

    // Selected first and asked after, so no change is lost: the notices already read came
    // before the answer and are outdated by it, those still to come are news.
    XSelectInput (connection->display, window, StructureNotifyMask);
    XWindowAttributes attributes {};
    const bool exists = XGetWindowAttributes (connection->display, window, &attributes) != 0;
    while (XEventsQueued (connection->display, QueuedAlready) > 0)
    {
        XEvent outdated;
        XNextEvent (connection->display, &outdated);
    }
    if (! exists)
        return false;
    watched = window;
    const bool nowMapped = attributes.map_state != IsUnmapped;
    if (std::exchange (mapped, nowMapped) != nowMapped && onChange)
        onChange (nowMapped);
    return true;
}

void WindowMapWatch::readNotices()
{
    if (connection == nullptr)
        return;
    while (XPending (connection->display) > 0)
    {
        XEvent event;
        XNextEvent (connection->display, &event);
        if (watched == 0 || (event.type != MapNotify && event.type != UnmapNotify) || event.xany.window != watched)
            continue;
        const bool nowMapped = event.type == MapNotify;
        if (std::exchange (mapped, nowMapped) != nowMapped && onChange)
            onChange (nowMapped);
    }
}
