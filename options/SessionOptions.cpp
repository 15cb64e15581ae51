#include "options/SessionOptions.h"

#include "engine/SessionSound.h"

#include <cmath>
#include <cstdlib>

namespace
{
const char* const optionNames[] = { "--sound", "--minutes", "--volume", "--reverb", "--delay" };

juce::String soundNames()
{
    juce::StringArray names;
    for (const auto& s : SESSION_SOUNDS)
        names.add (s.optionName);
    return names.joinIntoString (", ");
}

juce::String soundNumbers (const char* lastSeparator)
{
    juce::String numbers;
    for (int i = 0; i < sessionSoundCount; ++i)
        numbers << (i == 0 ? "" : i + 1 == sessionSoundCount ? lastSeparator : ", ") << i;
    return numbers;
}

int soundByName (const juce::String& text)
{
    for (int i = 0; i < sessionSoundCount; ++i)
        if (text.equalsIgnoreCase (SESSION_SOUNDS[i].optionName))
            return i;
    return -1;
}
} // namespace

bool SessionOptions::parseNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        return false;
    char* end = nullptr;
    value = std::strtod (trimmed.toRawUTF8(), &end);
    return end != nullptr && *end == '\0' && std::isfinite (value);
}

bool SessionOptions::parseWhole (const juce::String& text, int& value)
{
    const auto trimmed = text.trim();
    const auto digits = trimmed.startsWithChar ('-') ? trimmed.substring (1) : trimmed;
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 9)
        return false;
    value = trimmed.getIntValue();
    return true;
}

juce::String SessionOptions::needsValue (const juce::String& name)
{
    return name + " needs a value";
}

juce::String SessionOptions::notAccepted (const juce::String& name, const juce::String& value, const juce::String& accepts)
{
    return name + ": '" + value + "' is not accepted; expected " + accepts;
}

juce::String SessionOptions::usage()
{
    return "  --sound NAME       " + soundNames() + " (or " + soundNumbers (", ") + "); default "
               + SESSION_SOUNDS[0].optionName + "\n"
           "  --minutes M        session length: 10, 20, 30, or 0 for no time limit; default 10\n"
           "  --volume V         0 to 100, as the screen's slider; default 50\n"
           "  --reverb V         0 to 100; default 60\n"
           "  --delay V          0 to 100; default 18\n";
}

SessionOptions::Outcome SessionOptions::take (const juce::StringArray& args, int& index, juce::String& error,
                                              Setting* setting)
{
    const auto& name = args[index];
    int which = 0;
    while (which < 5 && name != optionNames[which])
        ++which;
    if (which == 5)
        return Outcome::notMine;

    if (index + 1 >= args.size())
    {
        error = needsValue (name);
        return Outcome::failed;
    }
    const auto& value = args[index + 1];
    auto bad = [&] (const juce::String& accepts) {
        error = notAccepted (name, value, accepts);
        return Outcome::failed;
    };

    const auto chosen = (Setting) which;
    switch (chosen)
    {
        case Setting::sound:
        {
            int byNumber = -1;
            if (const int byName = soundByName (value); byName >= 0)
                sound = byName;
            else if (parseWhole (value, byNumber) && byNumber >= 0 && byNumber < sessionSoundCount)
                sound = byNumber;
            else
                return bad (soundNames() + ", " + soundNumbers (" or "));
            break;
        }
        case Setting::minutes:
        {
            int m = -1;
            if (! parseWhole (value, m) || ! (m == 0 || m == 10 || m == 20 || m == 30))
                return bad ("10, 20, 30, or 0 for no time limit");
            minutes = m;
            break;
        }
        case Setting::volume:
        case Setting::reverb:
        case Setting::delay:
        {
            double v = 0.0;
            if (! parseNumber (value, v) || v < 0.0 || v > 100.0)
                return bad ("a number from 0 to 100");
            (chosen == Setting::volume ? volume : chosen == Setting::reverb ? reverb : delay) = v;
            break;
        }
    }

    ++index;
    if (setting != nullptr)
        *setting = chosen;
    return Outcome::taken;
}
