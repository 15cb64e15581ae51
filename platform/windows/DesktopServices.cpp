#include "platform/DesktopServices.h"

namespace
{
// The screen reader hears the window through the framework's own UI Automation, which also
// carries announcements. Media keys (the system media transport controls) and toast
// notifications need WinRT, which MinGW does not give: they are left out on Windows.
class WindowsDesktopServices : public DesktopServices
{
public:
    void update() override {}
    void notify (const juce::String&, const juce::String&) override {}
    void announce (const juce::String& text) override
    {
        juce::AccessibilityHandler::postAnnouncement (text, juce::AccessibilityHandler::AnnouncementPriority::medium);
    }
};
} // namespace

std::unique_ptr<DesktopServices> DesktopServices::start (juce::DocumentWindow&, Host)
{
    return std::make_unique<WindowsDesktopServices>();
}
