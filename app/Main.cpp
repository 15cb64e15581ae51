#include "platform/DisplayCheck.h"
#include "app/LaunchOptions.h"
#include "app/SerovinApp.h"

#include <ProjectInfo.h>

#include <cstdio>

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new SerovinApp();
}

int main (int argc, char* argv[])
{
    // The arguments are checked before the framework starts: help, the version and a bad
    // option need no display, open no window and leave a running instance alone.
    const auto args = OptionText::arguments (argc, argv);

    LaunchOptions options;
    juce::String error;
    if (! LaunchOptions::parse (args, options, error))
    {
        std::fprintf (stderr, "%s%s\n", ProjectInfo::messagePrefix, error.toRawUTF8());
        return 2;
    }
    if (options.help)
    {
        const auto name = argc > 0 ? juce::File::createFileWithoutCheckingPath (juce::String::fromUTF8 (argv[0])).getFileName()
                                   : juce::String ("tessel-serovin");
        std::fputs (LaunchOptions::usage (name).toRawUTF8(), stdout);
        return 0;
    }
    if (options.version)
    {
        std::printf ("%s\n", LaunchOptions::versionText().toRawUTF8());
        return 0;
    }

    if (const auto problem = displayProblem(); ! problem.empty())
    {
        std::fprintf (stderr, "%s\n", problem.c_str());
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
#if defined(_WIN32)
    // The framework reads the command line from Windows itself.
    return juce::JUCEApplicationBase::main();
#else
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
#endif
}
