#include "app/LaunchOptions.h"

#include "app/DesktopIntegration.h"
#include "platform/linux/MprisService.h"
#include "ui/SerovinView.h"

#include <ProjectInfo.h>

namespace
{
// The options of this program alone, after the session's.
const OptionTable<LaunchOptions>& ownOptions()
{
    using Text = juce::String;
    using Step = LaunchOptions::Step;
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

// The screen's step that carries out a session option just read.
void addAction (std::vector<LaunchOptions::Action>& actions, SessionOptions::Setting setting, const SessionOptions& session)
{
    using Step = LaunchOptions::Step;
    using Setting = SessionOptions::Setting;
    switch (setting)
    {
        case Setting::sound:   actions.push_back ({ Step::sound, (double) session.sound }); break;
        case Setting::minutes: actions.push_back ({ Step::minutes, (double) session.minutes }); break;
        case Setting::volume:  actions.push_back ({ Step::volume, session.volume }); break;
        case Setting::reverb:  actions.push_back ({ Step::reverb, session.reverb }); break;
        case Setting::delay:   actions.push_back ({ Step::delay, session.delay }); break;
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
            addAction (parsed.actions, setting, session);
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
    const auto post = [&engine, &view] (MprisService::Method method)
    {
        if (const auto command = MprisService::commandFor (method, engine.status.load(), DesktopIntegration::deviceRuns (view)))
            engine.command.store (command);
    };

    for (const auto& action : actions)
    {
        switch (action.step)
        {
            case Step::sound:   view.chooseSound ((int) action.value); break;
            case Step::minutes: view.chooseLength ((int) action.value); break;
            case Step::volume:  view.setAmount (SerovinView::Amount::volume, action.value); break;
            case Step::reverb:  view.setAmount (SerovinView::Amount::reverb, action.value); break;
            case Step::delay:   view.setAmount (SerovinView::Amount::delay, action.value); break;
            case Step::start:   post (MprisService::Method::play); break;
            case Step::stop:    post (MprisService::Method::stop); break;
        }
    }
}
