#include "RatioReporter.h"

#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace bench
{
namespace
{
double median (std::vector<double> values)
{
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
        if (run.error_occurred || samples == run.counters.end())
            continue;
        // Repetitions arrive one by one and then as aggregates (only the aggregates with
        // --benchmark_display_aggregates_only); the median aggregate wins where there is one.
        const bool medianOfRepetitions = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type != Run::RT_Iteration && ! medianOfRepetitions)
            continue;
        const std::string name = run.run_name.str();
        if (nanosecondsPerSample.count (name) == 0)
            order.push_back (name);
        const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier (run.time_unit);
        const double ns = seconds * 1e9 / samples->second.value;
        auto& values = nanosecondsPerSample[name];
        if (medianOfRepetitions)
            values = { ns };
        else
            values.push_back (ns);
    }
}

void RatioReporter::Finalize()
{
    ConsoleReporter::Finalize();
    const auto reference = nanosecondsPerSample.find (referenceName);
    if (reference == nanosecondsPerSample.end())
        return;
    const double unit = median (reference->second);

    auto& out = GetOutputStream();
    char line[200];
    std::snprintf (line, sizeof (line), "\n%-44s %12s %14s %12s\n", "per sample (median CPU time)", "ns/sample",
                   "x reference", "x real time");
    out << line;
    for (const auto& name : order)
    {
        const double ns = median (nanosecondsPerSample[name]);
        std::snprintf (line, sizeof (line), "%-44s %12.2f %14.2f %12.1f\n", name.c_str(), ns, ns / unit,
                       1e9 / (ns * sampleRate));
        out << line;
    }
}
} // namespace bench
