#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <initializer_list>
#include <vector>

// The readers and messages every command line of the project shares, so that all its options
// read values and word their complaints alike.
struct OptionText
{
    // A program's arguments after its name.
    static juce::StringArray arguments (int argc, char* argv[]);

    static bool parseNumber (const juce::String& text, double& value);
    static bool parseWhole (const juce::String& text, int& value);
    // Set the field when the text is a number from low to high (a whole one, one of those
    // listed), else leave it and return false.
    static bool readNumber (const juce::String& text, double low, double high, double& field);
    static bool readWhole (const juce::String& text, int low, int high, int& field);
    static bool readOneOf (const juce::String& text, std::initializer_list<int> accepted, int& field);
    // The shortest text that reads back as the same number.
    static juce::String number (double value);

    static juce::String needsValue (const juce::String& name);
    static juce::String notAccepted (const juce::String& name, const juce::String& value, const juce::String& accepts);
    static juce::String unknown (const juce::String& name);
};

// One command-line option: the names it answers to, the field it sets and what it accepts
// there, how the help describes it, and how a command line that makes the same again gives it.
template <typename Fields, typename Tag = int>
struct Option
{
    using Read = std::function<bool (Fields&, const juce::String& value, juce::String& accepts)>;
    using Value = std::function<juce::String (const Fields&)>;
    using Given = std::function<bool (const Fields&)>;

    Option (const char* names_, const char* valueName_, juce::String help_, juce::String accepts_, Read read_,
            Value value_ = {}, Given repeated_ = {}, bool helpShowsDefault_ = false, Tag tag_ = {})
        : names (names_), valueName (valueName_), help (std::move (help_)), accepts (std::move (accepts_)),
          read (std::move (read_)), value (std::move (value_)), repeated (std::move (repeated_)),
          helpShowsDefault (helpShowsDefault_), tag (tag_)
    {
    }

    const char* names;     // "--rate", or "-o, --output" for one with a short form
    const char* valueName; // what the help calls its value; nullptr for a switch without one
    juce::String help;     // after the names; a line break continues it below the help's column
    juce::String accepts;  // what a bad value is told the option takes
    // Sets the field from a value (a switch gets none); false when the value is not accepted,
    // leaving the fields as they were. `accepts` starts as the row's, for a reader to narrow.
    Read read;
    // The field as a command line gives it; empty for an option no command line repeats.
    Value value;
    // Whether a command line that makes the same again gives the option; empty: always.
    Given repeated;
    // The help ends with the value of fields left as they are made.
    bool helpShowsDefault;
    Tag tag;

    // A switch that sets a flag among the fields.
    static Option flag (const char* names, juce::String help, bool Fields::*field)
    {
        return { names, nullptr, std::move (help), {}, [field] (Fields& f, const juce::String&, juce::String&) {
                    f.*field = true;
                    return true;
                } };
    }
};

enum class OptionOutcome { notMine, taken, failed };

// A program's options, in the order its help lists them.
template <typename Fields, typename Tag = int>
class OptionTable
{
public:
    using Row = Option<Fields, Tag>;
    using Outcome = OptionOutcome;

    explicit OptionTable (std::vector<Row> rowsInHelpOrder) : rows (std::move (rowsInHelpOrder)) {}

    // Looks at args[index]. An option of this table is read with its value into the fields:
    // index is left on its value and `taken` (when given) is its row; a missing or bad value
    // fails with a message that names the option and what it accepts. Anything else is not
    // mine and changes nothing.
    Outcome take (const juce::StringArray& args, int& index, Fields& fields, juce::String& error,
                  const Row** taken = nullptr) const
    {
        const auto& name = args[index];
        const Row* row = find (name);
        if (row == nullptr)
            return Outcome::notMine;

        juce::String value;
        if (row->valueName != nullptr)
        {
            if (index + 1 >= args.size())
            {
                error = OptionText::needsValue (name);
                return Outcome::failed;
            }
            value = args[index + 1];
        }
        auto accepts = row->accepts;
        if (! row->read (fields, value, accepts))
        {
            error = OptionText::notAccepted (name, value, accepts);
            return Outcome::failed;
        }
        if (row->valueName != nullptr)
            ++index;
        if (taken != nullptr)
            *taken = row;
        return Outcome::taken;
    }

    // One help entry per option, in the layout of a program's usage text.
    juce::String usage() const
    {
        const juce::String continued = "\n" + juce::String::repeatedString (" ", helpColumn);
        juce::String text;
        for (const auto& row : rows)
        {
            juce::String left (row.names);
            if (row.valueName != nullptr)
                left << " " << row.valueName;
            text << "  " << left.paddedRight (' ', helpColumn - 4) << "  " << row.help.replace ("\n", continued);
            if (row.helpShowsDefault)
                text << "; default " << row.value (Fields {});
            text << "\n";
        }
        return text;
    }

    // " --rate 48000 --block 512": the options that give these fields again.
    juce::String repeat (const Fields& fields) const
    {
        juce::String line;
        for (const auto& row : rows)
            if (row.value != nullptr && (row.repeated == nullptr || row.repeated (fields)))
                line << " " << juce::String (row.names).fromLastOccurrenceOf (" ", false, false) << " "
                     << row.value (fields);
        return line;
    }

private:
    static constexpr int helpColumn = 21;

    const Row* find (const juce::String& name) const
    {
        for (const auto& row : rows)
        {
            juce::StringArray names;
            names.addTokens (row.names, ", ", {});
            names.removeEmptyStrings();
            if (names.contains (name))
                return &row;
        }
        return nullptr;
    }

    std::vector<Row> rows;
};
