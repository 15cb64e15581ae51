/*
 * Describes a recording's settings as a table of command-line options, and turns a filled-in
 * request back into a title and a command line. Each row pairs a parser, which stores a value in
 * the request, with a printer that writes it back and, for some, a condition on when it applies.
 * Parsers look at their own value alone: a rate of 384000 is accepted here even with Opus, and
 * RecordingFormat::check() is what compares rate, depth and quality with the format.
 */
#include "recording/RecordingRequest.h"

#include "engine/SessionSound.h"

#include <cmath>

namespace
{
constexpr double week = 7.0 * 24.0 * 3600.0;

juce::String plural (long long n, const char* unit)
{
    return juce::String (n) + " " + unit + (n == 1 ? "" : "s");
}

// The printers for --format and --bits follow the format pointer unchecked, so their rows carry
// this condition. The conditions for --bits and --quality test it first, before asking whether the
// format is lossy.
bool hasFormat (const RecordingRequest& r) { return r.format != nullptr; }
} // namespace

const OptionTable<RecordingRequest>& RecordingRequest::options()
{
    using Request = RecordingRequest;
    using Text = juce::String;
    // Built once, on the first call. The lambdas capture nothing and work only on the request
    // passed in, so one table serves every request.
    static const OptionTable<RecordingRequest> table ({
        { "--seconds", "S",
          "how long to render; by default a timed session renders until it\n"
          "is complete (no time limit needs --seconds or --stop-at)",
          "a number of seconds above 0 (at most a week)",
          [] (Request& r, const Text& v, Text&) {
              double s = 0.0;
              // The range given to the reader starts at 0, so zero is turned away separately.
              // Parsing into a local keeps a rejected value out of the plan.
              if (! OptionText::readNumber (v, 0.0, week, s) || s <= 0.0)
                  return false;
              r.plan.seconds = s;
              return true;
          },
          [] (const Request& r) { return OptionText::number (r.plan.seconds); },
          [] (const Request& r) { return r.plan.seconds >= 0.0; } },
        { "--stop-at", "S", "press Stop after S seconds", "a number of seconds, 0 or more",
          [] (Request& r, const Text& v, Text&) { return OptionText::readNumber (v, 0.0, week, r.plan.stopAt); },
          [] (const Request& r) { return OptionText::number (r.plan.stopAt); },
          [] (const Request& r) { return r.plan.stopAt >= 0.0; } },
        { "--rate", "HZ", "sample rate, 8000 to 384000 (as the format takes it)", "a whole sample rate from 8000 to 384000",
          [] (Request& r, const Text& v, Text&) { return OptionText::readWhole (v, 8000, 384000, r.plan.rate); },
          [] (const Request& r) { return Text (r.plan.rate); }, nullptr, true },
        { "--block", "N", "block size, 1 to 65536", "a whole block size from 1 to 65536",
          [] (Request& r, const Text& v, Text&) { return OptionText::readWhole (v, 1, 65536, r.plan.block); },
          [] (const Request& r) { return Text (r.plan.block); }, nullptr, true },
        { "--channels", "C", "1 or 2", "1 or 2",
          [] (Request& r, const Text& v, Text&) { return OptionText::readOneOf (v, { 1, 2 }, r.plan.channels); },
          [] (const Request& r) { return Text (r.plan.channels); }, nullptr, true },
        { "--format", "F", "the output's format; by default its extension names it:\n" + RecordingFormat::usage ("  ").trimEnd(),
          RecordingFormat::names(),
          [] (Request& r, const Text& v, Text&) {
              const auto* format = RecordingFormat::named (v);
              if (format == nullptr)
                  return false;
              // Points into the static list of formats, so the request does not own it and copies
              // can share it.
              r.format = format;
              return true;
          },
          [] (const Request& r) { return Text (r.format->name); }, hasFormat },
        { "--bits", "B", "bits per sample of a lossless format", "16, 24 or 32",
          [] (Request& r, const Text& v, Text&) { return OptionText::readOneOf (v, { 16, 24, 32 }, r.bits); },
          [] (const Request& r) { return Text (r.bits != 0 ? r.bits : r.format->defaultBits()); },
          [] (const Request& r) { return hasFormat (r) && ! r.format->isLossy(); } },
        { "--quality", "Q", "a lossy format's quality: 0 (smallest) to 10 (best)", "a number from 0 to 10",
          [] (Request& r, const Text& v, Text&) { return OptionText::readNumber (v, 0.0, 10.0, r.quality); },
          [] (const Request& r) { return OptionText::number (r.quality >= 0.0 ? r.quality : RecordingFormat::defaultQuality); },
          [] (const Request& r) { return hasFormat (r) && r.format->isLossy(); }, true },
    });
    return table;
}

juce::String RecordingRequest::title() const
{
    // Rounding comes before the split into minutes and seconds, so 59.6 seconds reads "1 minute"
    // and not "60 seconds". 630 gives "10 minutes 30 seconds", and 0 gives "0 seconds".
    const long long total = std::llround (plan.expectedSeconds());
    const long long wholeMinutes = total / 60, rest = total % 60;
    juce::String length;
    if (wholeMinutes > 0)
        length = plural (wholeMinutes, "minute") + (rest > 0 ? " " + plural (rest, "second") : juce::String());
    else
        length = plural (rest, "second");
    return juce::String (sessionSound (plan.sound).name) + ", "
           + (plan.minutes == 0 ? "no time limit, " : "") + length;
}

juce::String RecordingRequest::commandLine() const
{
    // No space is added between the parts, so each repeated option has to bring its own in front.
    return "tessel-render" + plan.repeat() + options().repeat (*this);
}
