#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include "support/ProgramRun.h"

#include <regex>
#include <set>
#include <string>

// The manual pages in docs/man/ are written by hand; these tests hold them to what the programs
// themselves say in --help, so that neither can gain, lose or rename an option alone.
namespace
{
using Options = std::set<std::string>;

struct Program
{
    const char* name;
    const char* path;
};

const Program programs[] { { "tessel-serovin", SEROVIN_APP_PATH }, { "tessel-render", SEROVIN_RENDER_PATH } };

juce::File pageOf (const Program& program)
{
    return juce::File (SEROVIN_SOURCE_DIR).getChildFile ("docs/man").getChildFile (juce::String (program.name) + ".1");
}

using testing_support::runProgram;

// "-x" and "--long-name" where a word starts: at the start of the text or after a space, a
// bracket, a bar or a comma ("-h, --help", "[--start | --stop]").
void addOptions (const juce::String& text, Options& into)
{
    static const std::regex option { R"((?:^|[\s\[(|,])(--?[A-Za-z][A-Za-z0-9-]*))" };
    const auto line = text.toStdString();
    for (std::sregex_iterator it (line.begin(), line.end(), option), end; it != end; ++it)
        into.insert ((*it)[1]);
}

// The options --help lists: those on its lines that begin with an option.
Options helpOptions (const juce::String& help)
{
    Options found;
    for (const auto& line : juce::StringArray::fromLines (help))
        if (line.trimStart().startsWithChar ('-'))
            addOptions (line, found);
    return found;
}

// A roff source line as the reader sees its words: escapes resolved, fonts dropped, a request's
// name and quotes removed.
juce::String plain (juce::String line)
{
    line = line.replace ("\\-", "-").replace ("\\(dq", "\"").replace ("\\(ti", "~").replace ("\\&", "")
               .replace ("\\fB", "").replace ("\\fI", "").replace ("\\fR", "").replace ("\\fP", "")
               .replace ("\\e", "\\");
    if (line.startsWithChar ('.'))
        line = line.fromFirstOccurrenceOf (" ", false, false).removeCharacters ("\"");
    return line;
}

struct Page
{
    juce::StringArray source;

    // The source lines of one section, from its .SH to the next.
    juce::StringArray section (const juce::String& title) const
    {
        juce::StringArray lines;
        bool inside = false;
        for (const auto& line : source)
        {
            if (line.startsWith (".SH "))
            {
                inside = line.substring (4).unquoted() == title;
                continue;
            }
            if (inside)
                lines.add (line);
        }
        return lines;
    }

    // The options the OPTIONS section describes: those in the tag line after each .TP.
    Options described() const
    {
        Options found;
        const auto lines = section ("OPTIONS");
        for (int i = 0; i + 1 < lines.size(); ++i)
            if (lines[i] == ".TP")
                addOptions (plain (lines[i + 1]), found);
        return found;
    }

    Options inSynopsis() const
    {
        Options found;
        for (const auto& line : section ("SYNOPSIS"))
            addOptions (plain (line), found);
        return found;
    }

    // The options used in the examples' command lines that run this program; a line ending in a
    // backslash goes on in the next.
    Options inExamples (const juce::String& program) const
    {
        Options found;
        juce::String command;
        for (const auto& line : section ("EXAMPLES"))
        {
            if (line.startsWithChar ('.'))
                continue;
            command << plain (line);
            if (command.endsWithChar ('\\'))
            {
                command = command.dropLastCharacters (1) + " ";
                continue;
            }
            if (command.trimStart().startsWith (program + " "))
                addOptions (command, found);
            command.clear();
        }
        return found;
    }
};

Page read (const Program& program)
{
    Page page;
    pageOf (program).readLines (page.source);
    return page;
}

Options helpOf (const Program& program)
{
    // Without a display, as over SSH: --help must answer without opening a window.
    const auto help = runProgram ({ "timeout", "20", "env", "-u", "DISPLAY", program.path, "--help" });
    EXPECT_EQ (help.exitCode, 0) << program.name << " --help printed:\n" << help.output;
    const auto options = helpOptions (help.output);
    EXPECT_FALSE (options.empty()) << program.name << " --help lists no option:\n" << help.output;
    return options;
}

// The version the build gives the programs, from the project's own declaration.
juce::String projectVersion()
{
    const auto cmake = juce::File (SEROVIN_SOURCE_DIR).getChildFile ("CMakeLists.txt").loadFileAsString();
    return cmake.fromFirstOccurrenceOf ("project(TesselSerovin VERSION ", false, false).upToFirstOccurrenceOf (" ", false, false);
}

std::string list (const Options& options)
{
    std::string text;
    for (const auto& option : options)
        text += " " + option;
    return text.empty() ? " (none)" : text;
}

Options minus (const Options& a, const Options& b)
{
    Options rest;
    for (const auto& option : a)
        if (b.count (option) == 0)
            rest.insert (option);
    return rest;
}
} // namespace

TEST (ManPages, DescribeExactlyTheOptionsOfHelp)
{
    for (const auto& program : programs)
    {
        SCOPED_TRACE (program.name);
        ASSERT_TRUE (pageOf (program).existsAsFile()) << pageOf (program).getFullPathName();
        const auto help = helpOf (program);
        const auto described = read (program).described();
        ASSERT_FALSE (described.empty()) << "the page's OPTIONS section lists no option";
        EXPECT_TRUE (minus (help, described).empty())
            << "in --help, not in the page:" << list (minus (help, described));
        EXPECT_TRUE (minus (described, help).empty())
            << "in the page, not in --help:" << list (minus (described, help));
    }
}

TEST (ManPages, SynopsisAndExamplesUseOnlyOptionsOfHelp)
{
    for (const auto& program : programs)
    {
        SCOPED_TRACE (program.name);
        const auto help = helpOf (program);
        const auto page = read (program);
        ASSERT_FALSE (page.inSynopsis().empty());
        ASSERT_FALSE (page.inExamples (program.name).empty());
        EXPECT_TRUE (minus (page.inSynopsis(), help).empty())
            << "the synopsis shows options --help does not know:" << list (minus (page.inSynopsis(), help));
        EXPECT_TRUE (minus (page.inExamples (program.name), help).empty())
            << "the examples use options --help does not know:" << list (minus (page.inExamples (program.name), help));
    }
}

TEST (ManPages, FormatCleanlyWithTheirNameAndTheProgramsVersion)
{
    for (const auto& program : programs)
    {
        SCOPED_TRACE (program.name);
        const auto path = pageOf (program).getFullPathName();

        // As lintian checks a packaged page: every warning groff and man give.
        const auto warnings = runProgram ({ "sh", "-c",
                                     "LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \"$1\" 2>&1 >/dev/null",
                                     "sh", path });
        EXPECT_EQ (warnings.exitCode, 0);
        EXPECT_EQ (warnings.output.trim(), "");

        const auto whatis = runProgram ({ "lexgrog", path });
        EXPECT_TRUE (whatis.output.contains (": \"" + juce::String (program.name) + " - ")) << whatis.output;

        const auto title = read (program).source[0];
        EXPECT_TRUE (title.startsWith (".TH " + juce::String (program.name).toUpperCase() + " 1 ")) << title;
        ASSERT_TRUE (projectVersion().matchesWildcard ("*.*.*", false)) << projectVersion();
        EXPECT_TRUE (title.contains ("\"Tessel Serovin " + projectVersion() + "\"")) << title;
    }
}
