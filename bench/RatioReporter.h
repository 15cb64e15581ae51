#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench
{
// The console output, followed by a table of every benchmark's time per sample as a ratio
// to the reference run in the same process, which holds on a busy or slower machine. Other
// work on the machine only ever adds time, so the fastest repetition of each is compared.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    using benchmark::ConsoleReporter::ConsoleReporter;

    void ReportRuns (const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    std::vector<std::string> order;
    std::map<std::string, double> nanosecondsPerSample;
};
} // namespace bench
