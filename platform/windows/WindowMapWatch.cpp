#include "platform/WindowMapWatch.h"

// On Windows the framework asks the window whether it shows without a round trip to any
// server, so nothing is watched and the view asks the window itself.
struct WindowMapWatch::Connection
{
};

WindowMapWatch::WindowMapWatch (std::function<void (bool mapped)> onChangeToTell) : onChange (std::move (onChangeToTell)) {}

WindowMapWatch::~WindowMapWatch() = default;

bool WindowMapWatch::watch (std::uintptr_t, const std::string&)
{
    return false;
}
