/*
 * Prints the usual benchmark table and gathers figures for a second one, per sample and relative
 * to the reference. ReportRuns() is called repeatedly and merges runs by function name into
 * figures, while order remembers first appearance; Finalize() then derives and prints the summary.
 */
#include "RatioReporter.h"

#include "BenchSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>

namespace bench
{
namespace
{
// Takes a copy because it sorts: 3, 1, 2 gives 2, and 4, 1, 3, 2 gives 2.5. No values give NaN.
double median (std::vector<double> values)
{
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort (values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}
} // namespace

void RatioReporter::ReportRuns (const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns (runs);
    for (const auto& run : runs)
    {
        const auto samples = run.counters.find ("samples");
        const auto ratio = run.counters.find (ratioName);
        if (run.error_occurred || samples == run.counters.end() || ratio == run.counters.end())
            continue;

        const std::string name = run.run_name.function_name;
        if (figures.count (name) == 0)
        {
            order.push_back (name);
            // Infinity lets the first time win the minimum; NaN marks a median not yet reported.
            figures[name] = { std::numeric_limits<double>::infinity(), {}, std::numeric_limits<double>::quiet_NaN() };
        }
        auto& f = figures[name];

        // Repetitions arrive one by one and then as aggregates, or only as aggregates with
        // --benchmark_display_aggregates_only.
        const bool aggregate = run.run_type == Run::RT_Aggregate;
        if (aggregate && run.aggregate_name == "median")
            f.medianRatio = ratio->second.value;
        // Of the aggregates only the minimum is a time worth keeping here; a mean or a deviation
        // would corrupt the fastest figure.
        if (aggregate && run.aggregate_name != fastestName)
            continue;
        const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier (run.time_unit);
        // Nanoseconds per sample: 0.01 s over 48000 samples is about 208.33.
        f.fastest = std::min (f.fastest, seconds * 1e9 / samples->second.value);
        if (! aggregate)
            f.ratios.push_back (ratio->second.value);
    }
}

void RatioReporter::Finalize()
{
    ConsoleReporter::Finalize();
    auto& out = GetOutputStream();
    char line[200];
    // On a shared machine others' work only ever adds time: the two fastest repetitions are the
    // other estimate of the ratio, when the reference itself ran.
    const auto reference = figures.find (referenceName);
    // NaN carries through the division below, so the column shows no false ratio.
    const double fastestReference = reference != figures.end() ? reference->second.fastest : std::nan ("");
    std::snprintf (line, sizeof (line), "\n%-38s %24s %12s %12s %12s\n", "per sample", "ns (fastest repetition)",
                   "x reference", "x (fastest)", "x real time");
    out << line;
    for (const auto& name : order)
    {
        const auto& f = figures[name];
        const double ratio = std::isnan (f.medianRatio) ? median (f.ratios) : f.medianRatio;
        // The last column is speed against playback: 208.33 ns per sample at 48000 Hz is about 100
        // times real time.
        std::snprintf (line, sizeof (line), "%-38s %24.2f %12.2f %12.2f %12.1f\n", name.c_str(), f.fastest, ratio,
                       f.fastest / fastestReference, 1e9 / (f.fastest * sampleRate));
        out << line;
    }
    out << "(x reference: the median over the repetitions of the time per sample over the reverb's,\n"
           " each piece timed right before the reverb on as many samples; x (fastest): the fastest\n"
           " repetition over the reverb benchmark's fastest, where that benchmark ran)\n";
}
} // namespace bench
