#include "RenderOptions.h"

#include <cmath>

// The lambdas copy the folder, because the returned table outlives this call. usage() passes an
// empty folder, since it needs only the texts.
OptionTable<RenderOptions> RenderOptions::ownOptions (const juce::File& folder)
{
    using Text = juce::String;
    return OptionTable<RenderOptions> ({
        { "--impacts", "FILE", "also write the impact timeline as CSV", "a file name",
          [folder] (RenderOptions& o, const Text& v, Text&) {
              if (v.isEmpty())
                  return false;
              o.request.impacts = folder.getChildFile (v);
              return true;
          } },
        { "--picture", "FILE",
          "also draw a picture of the session as PNG (impacts, loudness,\n"
          "spectrum), without any display",
          "a file name ending in .png",
          [folder] (RenderOptions& o, const Text& v, Text& accepts) {
              // An empty value does not return here: it narrows the accepted text, then fails the
              // .png test below.
              if (v.isEmpty())
                  accepts = "a file name";
              if (! v.endsWithIgnoreCase (".png"))
                  return false;
              o.picture = folder.getChildFile (v);
              return true;
          } },
        { "-o, --output", "FILE", "the audio file to write (required)", "a file name",
          [] (RenderOptions& o, const Text& v, Text&) {
              if (v.isEmpty())
                  return false;
              // Kept as typed: chooseOutput resolves it against the folder and chooseFormat quotes
              // it.
              o.outputName = v;
              return true;
          } },
        Option<RenderOptions>::flag ("-h, --help", "show this help", &RenderOptions::help),
    });
}

juce::String RenderOptions::usage()
{
    return "Usage: tessel-render [options] -o FILE\n"
           "Renders a Tessel Serovin session through the real session engine to an audio file:\n"
           + RecordingFormat::titles() + ", by the file's extension, tagged with its title and\n"
           "the options that make it again.\n"
           "\n"
           + SessionOptions::usage() + RecordingRequest::options().usage() + ownOptions ({}).usage();
}

bool RenderOptions::parse (const juce::StringArray& args, RenderOptions& out, juce::String& error, const juce::File& folder)
{
    const auto own = ownOptions (folder);
    for (int i = 0; i < args.size(); ++i)
        if (! out.takeArgument (args, i, own, error))
            return false;

    // Help needs no -o, so it skips the checks of the whole request. A bad argument beside it has
    // already failed above.
    if (out.help)
        return true;
    return out.chooseOutput (folder, error) && out.chooseFormat (error) && out.checkLength (error);
}

bool RenderOptions::takeArgument (const juce::StringArray& args, int& index, const OptionTable<RenderOptions>& own,
                                  juce::String& error)
{
    // Only notMine passes the argument on. Any other outcome ends the search, so the message for a
    // refused value is not replaced by the one for an unknown option.
    auto outcome = request.plan.take (args, index, error);
    if (outcome == OptionOutcome::notMine)
        outcome = RecordingRequest::options().take (args, index, request, error);
    if (outcome == OptionOutcome::notMine)
        outcome = own.take (args, index, *this, error);
    if (outcome == OptionOutcome::notMine)
        error = OptionText::unknown (args[index]);
    return outcome == OptionOutcome::taken;
}

bool RenderOptions::chooseOutput (const juce::File& folder, juce::String& error)
{
    if (outputName.isEmpty())
    {
        error = "-o FILE is required (the audio file to write)";
        return false;
    }
    request.output = folder.getChildFile (outputName);
    return true;
}

bool RenderOptions::chooseFormat (juce::String& error)
{
    // A format given explicitly wins; the name is consulted only without one.
    if (request.format == nullptr)
        request.format = RecordingFormat::forFile (request.output.getFileName());
    // A folder has no format; it is refused as a folder (status 2) once the options are read.
    if (request.format == nullptr && ! request.output.isDirectory())
    {
        error = "cannot tell the format of '" + outputName + "' from its name: name a " + RecordingFormat::names (".")
                + " file, or give --format";
        return false;
    }
    if (request.format == nullptr)
        return true;
    error = request.format->check (request.bits, request.plan.rate, request.quality);
    return error.isEmpty();
}

bool RenderOptions::checkLength (juce::String& error) const
{
    const auto& plan = request.plan;
    // Negative seconds or stopAt means the option was not given, while 0 counts as given. With no
    // time limit, one of them has to end the session.
    if (plan.minutes == 0 && plan.seconds < 0.0 && plan.stopAt < 0.0)
    {
        error = "--minutes 0 (no time limit) needs --seconds S or --stop-at S";
        return false;
    }
    // Rounds as a sample count: at 48000 Hz, 0.00001 s is 0.48 of a sample and is refused, while
    // 0.00002 s is 0.96, rounds to 1 and passes.
    if (plan.seconds >= 0.0 && std::llround (plan.seconds * plan.rate) < 1)
    {
        error = "--seconds " + juce::String (plan.seconds) + " is no sample at " + juce::String (plan.rate)
                + " Hz: the shortest render is one sample (1/" + juce::String (plan.rate) + " s)";
        return false;
    }
    return true;
}
