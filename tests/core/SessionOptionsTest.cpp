#include "options/SessionOptions.h"
#include "support/BadSessionOptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Setting = SessionOptions::Setting;
using Outcome = SessionOptions::Outcome;

// One option with its value, the field it sets and the value it leaves there.
struct GoodCase
{
    std::vector<const char*> args;
    Setting setting;
    double value;
};

const GoodCase goodCases[] = {
    { { "--sound", "still-water" }, Setting::sound, 0 },
    { { "--sound", "warm-light" }, Setting::sound, 1 },
    { { "--sound", "Night-Sky" }, Setting::sound, 2 },
    { { "--sound", "0" }, Setting::sound, 0 },
    { { "--sound", " 2 " }, Setting::sound, 2 },
    { { "--minutes", "10" }, Setting::minutes, 10 },
    { { "--minutes", "20" }, Setting::minutes, 20 },
    { { "--minutes", "30" }, Setting::minutes, 30 },
    { { "--minutes", "0" }, Setting::minutes, 0 },
    { { "--minutes", "030" }, Setting::minutes, 30 },
    { { "--volume", "0" }, Setting::volume, 0.0 },
    { { "--volume", "100" }, Setting::volume, 100.0 },
    { { "--volume", "1e1" }, Setting::volume, 10.0 },
    { { "--reverb", "33.5" }, Setting::reverb, 33.5 },
    { { "--reverb", "+7" }, Setting::reverb, 7.0 },
    { { "--delay", "99.99" }, Setting::delay, 99.99 },
};

// One call of `take` on a record that starts with a planted value in every field, so that a
// case which sets the wrong field, or sets one when it fails, shows.
struct Attempt
{
    juce::String args;
    SessionOptions options;
    Outcome outcome {};
    int index = 0;
    juce::String error;
    Setting setting {};
};

Attempt attempt (const std::vector<const char*>& args, Setting before)
{
    juce::StringArray a;
    for (auto* arg : args)
        a.add (arg);
    Attempt t;
    t.args = a.joinIntoString (" ");
    t.options.sound = -7;
    t.options.minutes = -7;
    t.options.volume = t.options.reverb = t.options.delay = -7.0;
    t.setting = before;
    t.outcome = t.options.take (a, t.index, t.error, &t.setting);
    return t;
}

double field (const SessionOptions& o, Setting s)
{
    switch (s)
    {
        case Setting::sound:   return o.sound;
        case Setting::minutes: return o.minutes;
        case Setting::volume:  return o.volume;
        case Setting::reverb:  return o.reverb;
        case Setting::delay:   return o.delay;
    }
    return 0.0;
}

const Setting allSettings[] = { Setting::sound, Setting::minutes, Setting::volume, Setting::reverb, Setting::delay };
} // namespace

TEST (SessionOptions, DefaultsAreTheScreensDefaults)
{
    const SessionOptions o;
    EXPECT_EQ (o.sound, 0);
    EXPECT_EQ (o.minutes, 10);
    EXPECT_EQ (o.volume, 50.0);
    EXPECT_EQ (o.reverb, 60.0);
    EXPECT_EQ (o.delay, 18.0);
}

TEST (SessionOptions, GoodOptionsSetTheirOwnFieldOnlyAndStepOntoTheValue)
{
    for (const auto& c : goodCases)
    {
        const auto t = attempt (c.args, c.setting == Setting::sound ? Setting::delay : Setting::sound);
        ASSERT_EQ (t.outcome, Outcome::taken) << t.args << ": " << t.error;
        EXPECT_EQ (t.index, 1) << t.args;
        EXPECT_EQ (t.setting, c.setting) << t.args;
        EXPECT_TRUE (t.error.isEmpty()) << t.args;
        for (auto s : allSettings)
            EXPECT_EQ (field (t.options, s), s == c.setting ? c.value : -7.0) << t.args << ", field " << (int) s;
    }
}

TEST (SessionOptions, BadOptionsFailWithTheMessageAndChangeNothing)
{
    for (const auto& c : testing_support::badSessionOptions)
    {
        const auto t = attempt (c.args, Setting::reverb);
        EXPECT_EQ (t.outcome, Outcome::failed) << t.args;
        EXPECT_EQ (t.error, c.message);
        EXPECT_EQ (t.index, 0) << t.args;
        EXPECT_EQ (t.setting, Setting::reverb) << t.args;
        for (auto s : allSettings)
            EXPECT_EQ (field (t.options, s), -7.0) << t.args << ", field " << (int) s;
    }
}

TEST (SessionOptions, OtherArgumentsAreNotMine)
{
    for (auto* name : { "--seconds", "-o", "--Sound", "sound", "--sound=1", "", "--help" })
    {
        const auto t = attempt ({ name, "1" }, Setting::minutes);
        EXPECT_EQ (t.outcome, Outcome::notMine) << name;
        EXPECT_EQ (t.index, 0) << name;
        EXPECT_TRUE (t.error.isEmpty()) << name;
        EXPECT_EQ (t.setting, Setting::minutes) << name;
        for (auto s : allSettings)
            EXPECT_EQ (field (t.options, s), -7.0) << name << ", field " << (int) s;
    }
}

TEST (SessionOptions, ReadsAListInOrderAndTheLastOfARepeatWins)
{
    const juce::StringArray args { "--volume", "10", "--sound", "night-sky", "-o", "x.wav", "--volume", "75",
                                   "--minutes", "0" };
    SessionOptions o;
    std::vector<Setting> seen;
    juce::StringArray others;
    juce::String error;
    for (int i = 0; i < args.size(); ++i)
    {
        Setting setting {};
        switch (o.take (args, i, error, &setting))
        {
            case Outcome::taken:   seen.push_back (setting); break;
            case Outcome::notMine: others.add (args[i]); break;
            case Outcome::failed:  FAIL() << error;
        }
    }
    EXPECT_EQ (seen, (std::vector<Setting> { Setting::volume, Setting::sound, Setting::volume, Setting::minutes }));
    EXPECT_EQ (others, juce::StringArray ({ "-o", "x.wav" }));
    EXPECT_EQ (o.sound, 2);
    EXPECT_EQ (o.minutes, 0);
    EXPECT_EQ (o.volume, 75.0);
    EXPECT_EQ (o.reverb, 60.0);
}

TEST (SessionOptions, UsageListsEveryOptionWithItsValues)
{
    EXPECT_EQ (SessionOptions::usage(),
               "  --sound NAME       still-water, warm-light, night-sky (or 0, 1, 2); default still-water\n"
               "  --minutes M        session length: 10, 20, 30, or 0 for no time limit; default 10\n"
               "  --volume V         0 to 100, as the screen's slider; default 50\n"
               "  --reverb V         0 to 100; default 60\n"
               "  --delay V          0 to 100; default 18\n");
}
