#include "RatioReporter.h"

#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <ostream>

namespace bench
{
namespace
{
} // namespace

void RatioReporter::ReportRuns (const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns (runs);
    for (const auto& run : runs)
    {
        const auto samples = run.counters.find ("samples");
        if (run.error_occurred || samples == run.counters.end())
            continue;
        // Repetitions arrive one by one and then as aggregates, or only as aggregates with
        // --benchmark_display_aggregates_only; the fastest of them is what counts.
        const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == fastestName;
        if (run.run_type != Run::RT_Iteration && ! fastest)
            continue;
        const std::string name = run.run_name.str();
        if (nanosecondsPerSample.count (name) == 0)
        {
            order.push_back (name);
            nanosecondsPerSample[name] = std::numeric_limits<double>::infinity();
        }
        const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier (run.time_unit);
        const double ns = seconds * 1e9 / samples->second.value;
        auto& fastestSoFar = nanosecondsPerSample[name];
        fastestSoFar = std::min (fastestSoFar, ns);
    }
}

void RatioReporter::Finalize()
{
    ConsoleReporter::Finalize();
    const auto reference = nanosecondsPerSample.find (referenceName);
    if (reference == nanosecondsPerSample.end())
        return;
    const double unit = reference->second;

    auto& out = GetOutputStream();
    char line[200];
    std::snprintf (line, sizeof (line), "\n%-44s %12s %14s %12s\n", "per sample (fastest repetition, CPU time)", "ns/sample",
                   "x reference", "x real time");
    out << line;
    for (const auto& name : order)
    {
        const double ns = nanosecondsPerSample[name];
        std::snprintf (line, sizeof (line), "%-44s %12.2f %14.2f %12.1f\n", name.c_str(), ns, ns / unit,
                       1e9 / (ns * sampleRate));
        out << line;
    }
}
} // namespace bench
