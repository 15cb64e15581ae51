/*
 * Turns command-line text into checked values and words the complaints about bad ones. The parse
 * functions judge only the form of a text; the read functions send it through readInto, which adds
 * a range or list check. number goes the other way, for command lines that are to be repeated.
 */
#include "options/OptionTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

juce::StringArray OptionText::arguments (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return args;
}

bool OptionText::parseNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();
    // strtod alone would also take words such as "inf" and "nan" and hexadecimal, so the
    // characters are limited first.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        return false;
    char* end = nullptr;
    value = std::strtod (trimmed.toRawUTF8(), &end);
    // The whole text must be used up, so "1-2" fails; "1e999" overflows to infinity and fails too.
    // By then value has been written, even when the result is false.
    return end != nullptr && *end == '\0' && std::isfinite (value);
}

bool OptionText::parseWhole (const juce::String& text, int& value)
{
    const auto trimmed = text.trim();
    const auto digits = trimmed.startsWithChar ('-') ? trimmed.substring (1) : trimmed;
    // Nine digits always fit a 32-bit int. A leading plus is refused, as only a minus is stripped
    // above.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 9)
        return false;
    value = trimmed.getIntValue();
    return true;
}

namespace
{
template <typename Value, typename Parse, typename Accepts>
bool readInto (const juce::String& text, Parse parse, Accepts accepts, Value& field)
{
    // Read into a local, so a refused text leaves the caller's field alone.
    Value v {};
    if (! parse (text, v) || ! accepts (v))
        return false;
    field = v;
    return true;
}
} // namespace

bool OptionText::readNumber (const juce::String& text, double low, double high, double& field)
{
    return readInto (text, parseNumber, [=] (double v) { return v >= low && v <= high; }, field);
}

bool OptionText::readWhole (const juce::String& text, int low, int high, int& field)
{
    return readInto (text, parseWhole, [=] (int v) { return v >= low && v <= high; }, field);
}

bool OptionText::readOneOf (const juce::String& text, std::initializer_list<int> accepted, int& field)
{
    return readInto (text, parseWhole, [accepted] (int v) {
        return std::find (accepted.begin(), accepted.end(), v) != accepted.end();
    }, field);
}

juce::String OptionText::number (double value)
{
    // A small number needs more than 17 decimals for all its significant digits; a week
    // of seconds with 340 decimals still fits.
    char text[400];
    // Adds decimals until the text reads back exactly: 18.0 stops at "18", 0.25 passes "0" and
    // "0.2" and stops at "0.25".
    for (int digits = 0; digits <= 340; ++digits)
    {
        std::snprintf (text, sizeof (text), "%.*f", digits, value);
        if (std::strtod (text, nullptr) == value)
            break;
    }
    return text;
}

juce::String OptionText::needsValue (const juce::String& name)
{
    return name + " needs a value";
}

juce::String OptionText::notAccepted (const juce::String& name, const juce::String& value, const juce::String& accepts)
{
    return name + ": '" + value + "' is not accepted; expected " + accepts;
}

juce::String OptionText::unknown (const juce::String& name)
{
    return "unknown option '" + name + "' (see --help)";
}
