/*
 * Defines the session options once, as table rows that pair a reader for each field with a writer
 * that gives it back as text. Parsing, help and the repeated command line all go through that one
 * table. The names, numbers and lengths it offers are built from the same lists the readers check
 * against, so a new sound or length shows up in both.
 */
#include "options/SessionOptions.h"

#include "engine/SessionSound.h"

namespace
{
juce::String soundNames()
{
    juce::StringArray names;
    for (const auto& s : SESSION_SOUNDS)
        names.add (s.optionName);
    return names.joinIntoString (", ");
}

// The separator before the last number is the caller's: with three sounds, " or " gives "0, 1 or
// 2" and ", " gives "0, 1, 2".
juce::String soundNumbers (const char* lastSeparator)
{
    juce::String numbers;
    for (int i = 0; i < sessionSoundCount; ++i)
        numbers << (i == 0 ? "" : i + 1 == sessionSoundCount ? lastSeparator : ", ") << i;
    return numbers;
}

// Tries the names first, ignoring case, then an index into the list: "Warm-Light" and "1" both set
// 1.
bool readSound (const juce::String& text, int& sound)
{
    for (int i = 0; i < sessionSoundCount; ++i)
        if (text.equalsIgnoreCase (SESSION_SOUNDS[i].optionName))
        {
            sound = i;
            return true;
        }
    return OptionText::readWhole (text, 0, sessionSoundCount - 1, sound);
}

// "10, 20, 30, or 0 for no time limit"
juce::String lengthList()
{
    // The untimed entry is gathered apart so that it ends the text wherever it stands in the list.
    juce::String timed, open;
    for (const auto& length : SESSION_LENGTHS)
        if (length.minutes > 0)
            timed << length.minutes << ", ";
        else
            open << "or 0 for " << juce::String (length.caption).toLowerCase();
    return timed + open;
}

bool readLength (const juce::String& text, int& minutes)
{
    // A whole number is not enough: "15" parses but is no listed length, so it is refused and
    // minutes keeps its value.
    int m = 0;
    if (! OptionText::parseWhole (text, m) || sessionLengthIndex (m) < 0)
        return false;
    minutes = m;
    return true;
}

using Row = Option<SessionOptions, SessionOptions::Setting>;

// The member pointer lets one reader and one writer serve all three amounts. The field stays in
// percent here; the null condition means the option is always repeated, and the flag after it puts
// the default in the help.
Row amountRow (const char* name, juce::String help, double SessionOptions::*field, SessionOptions::Setting setting)
{
    return { name, "V", std::move (help), "a number from 0 to 100",
             [field] (SessionOptions& o, const juce::String& v, juce::String&) { return OptionText::readNumber (v, 0.0, 100.0, o.*field); },
             [field] (const SessionOptions& o) { return OptionText::number (o.*field); },
             nullptr, true, setting };
}
} // namespace

const OptionTable<SessionOptions, SessionOptions::Setting>& SessionOptions::options()
{
    // Built on the first call and kept until the program ends, so the row pointers that take hands
    // out stay valid.
    static const OptionTable<SessionOptions, Setting> table ({
        { "--sound", "NAME", soundNames() + " (or " + soundNumbers (", ") + ")", soundNames() + ", " + soundNumbers (" or "),
          [] (SessionOptions& o, const juce::String& v, juce::String&) { return readSound (v, o.sound); },
          [] (const SessionOptions& o) { return juce::String (sessionSound (o.sound).optionName); },
          nullptr, true, Setting::sound },
        { "--minutes", "M", "session length: " + lengthList(), lengthList(),
          [] (SessionOptions& o, const juce::String& v, juce::String&) { return readLength (v, o.minutes); },
          [] (const SessionOptions& o) { return juce::String (o.minutes); },
          nullptr, true, Setting::minutes },
        amountRow ("--volume", "0 to 100, as the screen's slider", &SessionOptions::volume, Setting::volume),
        amountRow ("--reverb", "0 to 100", &SessionOptions::reverb, Setting::reverb),
        amountRow ("--delay", "0 to 100", &SessionOptions::delay, Setting::delay),
    });
    return table;
}

juce::String SessionOptions::usage()
{
    return options().usage();
}

juce::String SessionOptions::repeat() const
{
    return options().repeat (*this);
}

SessionOptions::Outcome SessionOptions::take (const juce::StringArray& args, int& index, juce::String& error,
                                              Setting* setting)
{
    const OptionTable<SessionOptions, Setting>::Row* taken = nullptr;
    const auto outcome = options().take (args, index, *this, error, &taken);
    // The row is known only after a successful read; otherwise the caller's setting is left as it
    // was.
    if (outcome == Outcome::taken && setting != nullptr)
        *setting = taken->tag;
    return outcome;
}
