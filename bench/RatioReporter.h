#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench
{
// The console output, followed by a table of every benchmark per sample: its fastest
// repetition, the median over the repetitions of its time over the reference's, both timed
// together (see Interleaved), and its fastest repetition over the reference's fastest.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    using benchmark::ConsoleReporter::ConsoleReporter;

    void ReportRuns (const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Figures
    {
        double fastest;
        std::vector<double> ratios;
        double medianRatio;
    };

    std::vector<std::string> order;
    std::map<std::string, Figures> figures;
};
} // namespace bench
