/*
 * Runs the registered benchmarks and prints them through RatioReporter, in colour only on a
 * terminal; an unrecognised argument ends the program with status 1.
 */
#include "RatioReporter.h"

#include <unistd.h>

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    bench::RatioReporter reporter (isatty (STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                          : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
