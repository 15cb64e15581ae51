#include "app/LaunchOptions.h"

#include "app/DesktopIntegration.h"
#include "desktop/MprisService.h"
#include "ui/SerovinView.h"

bool LaunchOptions::parse (const juce::StringArray& args, LaunchOptions& out, juce::String& error)
{
    LaunchOptions parsed;
    SessionOptions session;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& name = args[i];
        SessionOptions::Setting setting {};
        switch (session.take (args, i, error, &setting))
        {
            case SessionOptions::Outcome::failed:
                return false;
            case SessionOptions::Outcome::taken:
                switch (setting)
                {
                    case SessionOptions::Setting::sound:   parsed.actions.push_back ({ Step::sound, (double) session.sound }); break;
                    case SessionOptions::Setting::minutes: parsed.actions.push_back ({ Step::minutes, (double) session.minutes }); break;
                    case SessionOptions::Setting::volume:  parsed.actions.push_back ({ Step::volume, session.volume }); break;
                    case SessionOptions::Setting::reverb:  parsed.actions.push_back ({ Step::reverb, session.reverb }); break;
                    case SessionOptions::Setting::delay:   parsed.actions.push_back ({ Step::delay, session.delay }); break;
                }
                continue;
            case SessionOptions::Outcome::notMine:
                break;
        }

        if (name == "--start" || name == "--stop")
            parsed.actions.push_back ({ name == "--start" ? Step::start : Step::stop, 0.0 });
        else if (name == "--help" || name == "-h")
            parsed.help = true;
        else if (name == "--version")
            parsed.version = true;
        else
        {
            error = "unknown option '" + name + "' (see --help)";
            return false;
        }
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
           + SessionOptions::usage() +
           "  --start            start a session, unless one plays or fades\n"
           "  --stop             stop the session that plays, as the Stop button does\n"
           "  -h, --help         show this help and exit\n"
           "  --version          show the version and exit\n"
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
           "Settings: ~/.Tessel Serovin iOS/Tessel Serovin iOS.settings\n";
}

juce::String LaunchOptions::versionText()
{
    return "Tessel Serovin 0.2.0";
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
