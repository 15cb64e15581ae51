#include "platform/ScreenReaderBridge.h"

#include "platform/linux/atspi/AtspiBridge.h"

std::unique_ptr<ScreenReaderBridge> ScreenReaderBridge::create (juce::Component& window, const juce::String& applicationName)
{
    return std::make_unique<AtspiBridge> (window, applicationName);
}
