#include "RenderOptions.h"
#include "SessionRenderer.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    RenderOptions options;
    juce::String error;
    if (! RenderOptions::parse (args, options, error))
    {
        std::fprintf (stderr, "tessel-render: %s\n", error.toRawUTF8());
        return 2;
    }
    if (options.help)
    {
        std::fputs (RenderOptions::usage().toRawUTF8(), stdout);
        return 0;
    }

    RenderSummary summary;
    if (! SessionRenderer (options).render (summary, error))
    {
        std::fprintf (stderr, "tessel-render: %s\n", error.toRawUTF8());
        return 1;
    }
    std::printf ("%s\n", summary.describe().toRawUTF8());
    return 0;
}
