#include "app/LaunchOptions.h"

#include "app/DesktopIntegration.h"
#include "platform/DesktopPlayer.h"
#include "ui/SerovinView.h"

#include <ProjectInfo.h>

namespace
{
// The options of this program alone, after the session's.
const OptionTable<LaunchOptions>& ownOptions()
{
    using Text = juce::String;
    using Step = LaunchOptions::Step;
    // Built once, on the first call, and shared by parsing and by the help text, so an option
    // added here appears in both.
    static const OptionTable<LaunchOptions> table ({
        { "--start", nullptr, "start a session, unless one plays or fades", {},
          [] (LaunchOptions& o, const Text&, Text&) {
              o.actions.push_back ({ Step::start, 0.0 });
              return true;
          } },
        { "--stop", nullptr, "stop the session that plays, as the Stop button does", {},
          [] (LaunchOptions& o, const Text&, Text&) {
              o.actions.push_back ({ Step::stop, 0.0 });
              return true;
          } },
        Option<LaunchOptions>::flag ("-h, --help", "show this help and exit", &LaunchOptions::help),
        Option<LaunchOptions>::flag ("--version", "show the version and exit", &LaunchOptions::version),
    });
    return table;
}

// The value of a session option just read.
double chosenValue (SessionSetting setting, const SessionOptions& session)
{
    switch (setting)
    {
        case SessionSetting::sound:   return session.sound;
        case SessionSetting::minutes: return session.minutes;
        case SessionSetting::volume:  return session.volume;
        case SessionSetting::reverb:  return session.reverb;
        case SessionSetting::delay:   return session.delay;
    }
    return 0.0;
}

// A choice carried out exactly as the matching click or drag on the screen.
void choose (SerovinView& view, SessionSetting setting, double value)
{
    switch (setting)
    {
        case SessionSetting::sound:   view.chooseSound ((int) value); break;
        case SessionSetting::minutes: view.chooseLength ((int) value); break;
        case SessionSetting::volume:
        case SessionSetting::reverb:
        case SessionSetting::delay:   view.setAmount (setting, value); break;
    }
}
} // namespace

bool LaunchOptions::parse (const juce::StringArray& args, LaunchOptions& out, juce::String& error)
{
    LaunchOptions parsed;
    SessionOptions session;
    for (int i = 0; i < args.size(); ++i)
    {
        SessionOptions::Setting setting {};
        auto outcome = session.take (args, i, error, &setting);
        if (outcome == OptionOutcome::taken)
            parsed.actions.push_back ({ Step::choose, chosenValue (setting, session), setting });
        if (outcome == OptionOutcome::notMine)
            outcome = ownOptions().take (args, i, parsed, error);
        if (outcome == OptionOutcome::notMine)
            error = OptionText::unknown (args[i]);
        if (outcome != OptionOutcome::taken)
            return false;
    }

    out = std::move (parsed);
    return true;
}

juce::String LaunchOptions::usage (const juce::String& programName)
{
    return "Usage: " + programName + " [options]\n"
           "Plays a calm, generative soundscape for a timed listening session.\n"
           "\n"
           "Options set the session as the screen's controls do, and are saved like them; what is not\n"
           "given keeps its saved value (the defaults are a first start's). Given while the program\n"
           "runs, they go to its window, in the order given, and this launch ends.\n"
           "\n"
           + SessionOptions::usage() + ownOptions().usage() +
           "\n"
           "Keys:\n"
           "  Space              start or stop, as the start button does, wherever the focus is\n"
           "  Tab, Shift+Tab     move to the next or previous control\n"
           "  Return             press the focused button\n"
           "  arrow keys         move the focused slider, change the focused length\n"
           "  Ctrl+S             save a recording of the screen's choices (also on a right click)\n"
           "  Ctrl+Q             quit\n"
           "  media keys         play, pause and stop, through the session bus (MPRIS)\n"
           "\n"
           "Settings: ~/." + ProjectInfo::settingsName + "/" + ProjectInfo::settingsName + "." + ProjectInfo::settingsSuffix + "\n";
}

juce::String LaunchOptions::versionText()
{
    return juce::String (ProjectInfo::name) + " " + ProjectInfo::version;
}

void LaunchOptions::applyTo (SerovinView& view) const
{
    auto& engine = view.getAudioEngine();
    const auto post = [&engine, &view] (DesktopPlayer::Method method)
    {
        if (const auto command = DesktopPlayer::commandFor (method, engine.status.load(), DesktopIntegration::deviceRuns (view)))
            engine.command.store (command);
    };

    for (const auto& action : actions)
    {
        switch (action.step)
        {
            case Step::choose:  choose (view, action.setting, action.value); break;
            case Step::start:   post (DesktopPlayer::Method::play); break;
            case Step::stop:    post (DesktopPlayer::Method::stop); break;
        }
    }
}
