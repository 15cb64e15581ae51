#include "platform/ScreenReaderBridge.h"

namespace
{
// Screen readers hear the window through the framework's own UI Automation, which carries the
// announcements too; nothing of the program's own is needed.
class UiAutomationAnnouncements : public ScreenReaderBridge
{
public:
    void announce (const juce::String& text) override
    {
        juce::AccessibilityHandler::postAnnouncement (text, juce::AccessibilityHandler::AnnouncementPriority::medium);
    }
};
} // namespace

std::unique_ptr<ScreenReaderBridge> ScreenReaderBridge::create (juce::Component&, const juce::String&)
{
    return std::make_unique<UiAutomationAnnouncements>();
}
