#include "app/LaunchOptions.h"
#include "support/ScreenFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Step = LaunchOptions::Step;
using Setting = SessionSetting;

// The two flags come last so that a row can leave them out: a row that ends after its actions
// expects both to be false.
struct GoodCase
{
    std::vector<const char*> args;
    std::vector<LaunchOptions::Action> actions;
    bool help = false, version = false;
};

const GoodCase goodCases[] = {
    { {}, {} },
    { { "--sound", "night-sky", "--minutes", "20", "--start" }, { { Step::choose, 2, Setting::sound }, { Step::choose, 20, Setting::minutes }, { Step::start, 0 } } },
    { { "--sound", "1", "--minutes", "0" }, { { Step::choose, 1, Setting::sound }, { Step::choose, 0, Setting::minutes } } },
    { { "--volume", "30", "--reverb", "0", "--delay", "100" }, { { Step::choose, 30, Setting::volume }, { Step::choose, 0, Setting::reverb }, { Step::choose, 100, Setting::delay } } },
    { { "--stop", "--start", "--stop" }, { { Step::stop, 0 }, { Step::start, 0 }, { Step::stop, 0 } } },
    { { "--volume", "20", "--volume", "80.5" }, { { Step::choose, 20, Setting::volume }, { Step::choose, 80.5, Setting::volume } } },
    { { "--help" }, {}, true },
    { { "-h", "--sound", "warm-light" }, { { Step::choose, 1, Setting::sound } }, true },
    { { "--version" }, {}, false, true },
};

struct BadCase
{
    std::vector<const char*> args;
    const char* message;
};

// The whole message is compared. In the second row --start takes no value, so "now" is read as an
// option of its own and refused as unknown. In the last row --sound is the final word, so there is
// nothing left to be its value.
const BadCase badCases[] = {
    { { "--bogus" }, "unknown option '--bogus' (see --help)" },
    { { "--start", "now" }, "unknown option 'now' (see --help)" },
    { { "-start" }, "unknown option '-start' (see --help)" },
    { { "--output", "x.wav" }, "unknown option '--output' (see --help)" },
    { { "--sound", "night-sky", "--minutes", "15", "--start" }, "--minutes: '15' is not accepted; expected 10, 20, 30, or 0 for no time limit" },
    { { "--volume", "101" }, "--volume: '101' is not accepted; expected a number from 0 to 100" },
    { { "--start", "--sound" }, "--sound needs a value" },
};

juce::StringArray arguments (const std::vector<const char*>& args)
{
    juce::StringArray a;
    for (const auto* arg : args)
        a.add (arg);
    return a;
}

juce::String describe (const std::vector<LaunchOptions::Action>& actions)
{
    juce::StringArray steps;
    for (const auto& a : actions)
        steps.add (juce::String ((int) a.step) + ":" + (a.step == Step::choose ? juce::String ((int) a.setting) + ":" : "")
                   + juce::String (a.value));
    return steps.joinIntoString (" ");
}
} // namespace

TEST (LaunchOptions, ReadsChoicesAndCommandsInTheOrderGiven)
{
    for (const auto& c : goodCases)
    {
        const auto args = arguments (c.args);
        LaunchOptions options;
        juce::String error;
        ASSERT_TRUE (LaunchOptions::parse (args, options, error)) << args.joinIntoString (" ") << ": " << error;
        EXPECT_EQ (describe (options.actions), describe (c.actions)) << args.joinIntoString (" ");
        EXPECT_EQ (options.help, c.help) << args.joinIntoString (" ");
        EXPECT_EQ (options.version, c.version) << args.joinIntoString (" ");
    }
}

TEST (LaunchOptions, RefusesABadOptionWholeWithAMessageThatNamesIt)
{
    for (const auto& c : badCases)
    {
        const auto args = arguments (c.args);
        LaunchOptions options;
        // An action is put in before parsing to show that a refused line adds nothing and removes
        // nothing. A parser that stored actions as it went would fail on the row where "--sound
        // night-sky" comes before the bad "--minutes 15".
        options.actions.push_back ({ Step::stop, 0 });
        juce::String error;
        EXPECT_FALSE (LaunchOptions::parse (args, options, error)) << args.joinIntoString (" ");
        EXPECT_EQ (error, c.message) << args.joinIntoString (" ");
        EXPECT_EQ (describe (options.actions), describe ({ { Step::stop, 0 } })) << "a refused line changed what was parsed before";
    }
}

TEST (LaunchOptions, HelpNamesEveryOptionTheKeysAndTheSettings)
{
    const auto help = LaunchOptions::usage ("tessel-serovin");
    EXPECT_TRUE (help.startsWith ("Usage: tessel-serovin [options]\n"));
    for (const auto* word : { "--sound NAME", "still-water", "--minutes M", "--volume V", "--reverb V", "--delay V",
                              "--start", "--stop", "-h, --help", "--version", "Space", "Tab", "Ctrl+S", "Ctrl+Q", "media keys",
                              "~/.Tessel Serovin iOS/Tessel Serovin iOS.settings" })
        EXPECT_TRUE (help.contains (word)) << word;
    EXPECT_EQ (LaunchOptions::versionText(), "Tessel Serovin 0.2.0");
}

// The options carried out on a real screen: its controls move, the engine and the settings file
// follow, as after the matching clicks.
class LaunchOnScreen : public testing_support::ScreenFixture
{
protected:
    void apply (const std::vector<const char*>& args)
    {
        LaunchOptions options;
        juce::String error;
        // A failed assertion leaves only this helper, so applyTo() is skipped but the calling test
        // goes on to its own checks.
        ASSERT_TRUE (LaunchOptions::parse (arguments (args), options, error)) << error;
        options.applyTo (screen());
    }

    juce::String stored (const char* key)
    {
        // The file is read again on every call, so a test sees what has been saved by then. A file
        // that is absent or does not parse gives "(no file)", which a failure message can tell
        // from a key that was never written.
        const auto file = home.preferencesFolder().getChildFile ("Tessel Serovin iOS.settings");
        auto xml = juce::parseXML (file);
        if (xml == nullptr)
            return "(no file)";
        for (auto* value : xml->getChildIterator())
            if (value->getStringAttribute ("name") == key)
                return value->getStringAttribute ("val");
        return "(missing)";
    }
};

TEST_F (LaunchOnScreen, ChoicesMoveTheControlsAndAreSaved)
{
    apply ({ "--sound", "night-sky", "--minutes", "20", "--volume", "30", "--reverb", "12.4", "--delay", "0" });

    EXPECT_EQ (engine().sound.load(), 2);
    EXPECT_TRUE (button ("Night sky").getToggleState());
    EXPECT_FALSE (button ("Still water").getToggleState());
    EXPECT_EQ (engine().minutes.load(), 20);
    EXPECT_EQ (named<juce::ComboBox> ("Session length").getText(), "20 minutes");
    EXPECT_EQ (named<juce::Slider> ("Volume").getValue(), 30.0);
    EXPECT_FLOAT_EQ (engine().volume.load(), 0.3f);
    EXPECT_EQ (named<juce::Slider> ("Reverb").getValue(), 12.0) << "snapped to the slider's steps, as a drag";
    EXPECT_FLOAT_EQ (engine().reverb.load(), 0.12f);
    EXPECT_FLOAT_EQ (engine().delay.load(), 0.0f);

    // The choices come in one burst: the file follows within the saver's interval.
    ASSERT_TRUE (pumpUntil ([&] { return stored ("delay") == "0.0"; })) << "delay stored as " << stored ("delay");
    EXPECT_EQ (stored ("sound"), "2");
    EXPECT_EQ (stored ("minutes"), "20");
    EXPECT_NEAR (stored ("volume").getDoubleValue(), 0.3, 1e-6);
    EXPECT_NEAR (stored ("reverb").getDoubleValue(), 0.12, 1e-6);
    EXPECT_EQ (stored ("delay").getDoubleValue(), 0.0);
}

TEST_F (LaunchOnScreen, StartIsPlayAndStopIsTheStopButton)
{
    struct Case
    {
        const char* option;
        int status;
        bool device;
        int command;
    };
    // status: 0 idle, 1 playing, 2 fading, 3 complete; command: 1 start, 2 stop, 0 none.
    const Case cases[] = {
        { "--start", 0, true, 1 }, { "--start", 3, true, 1 },  { "--start", 1, true, 0 },
        { "--start", 2, true, 0 }, { "--start", 0, false, 0 }, { "--stop", 1, true, 2 },
        { "--stop", 0, true, 0 },  { "--stop", 2, true, 0 },   { "--stop", 3, true, 0 },
    };
    for (const auto& c : cases)
    {
        closeScreen();
        if (c.device)
            openDevice();
        engine().status = c.status;
        // Cleared for every row, so a command left by an earlier row cannot pass for the result of
        // this one.
        engine().command = 0;
        apply ({ c.option });
        EXPECT_EQ (engine().command.load(), c.command) << c.option << " at status " << c.status << ", device " << c.device;
    }
}
