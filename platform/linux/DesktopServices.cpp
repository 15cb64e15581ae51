#include "platform/DesktopServices.h"

#include "platform/linux/MprisService.h"
#include "platform/linux/atspi/AtspiBridge.h"

#include <ProjectInfo.h>

namespace
{
// Media keys and notifications on the session bus (MPRIS), and the screen reader through
// AT-SPI, which the framework does not speak on Linux.
class LinuxDesktopServices : public DesktopServices
{
public:
    LinuxDesktopServices (juce::DocumentWindow& window, Host host)
        : mediaKeys ({ host.engine, std::move (host.hasDevice), std::move (host.raise), std::move (host.quit),
                       std::move (host.setVolume) }),
          accessibility (window, ProjectInfo::name)
    {
    }

    void update() override { mediaKeys.update(); }
    void notify (const juce::String& summary, const juce::String& body) override { mediaKeys.notify (summary, body); }
    void announce (const juce::String& text) override { accessibility.announce (text); }

private:
    MprisService mediaKeys;
    AtspiBridge accessibility;
};
} // namespace

std::unique_ptr<DesktopServices> DesktopServices::start (juce::DocumentWindow& window, Host host)
{
    return std::make_unique<LinuxDesktopServices> (window, std::move (host));
}
