#include "recording/ImpactList.h"

#include <cstdio>

ImpactList::ImpactList (const juce::File& target) : pending (target), stream (pending.file())
{
    static const char header[] = "sample,seconds,note,decay_seconds\n";
    if (stream.openedOk())
        stream.write (header, sizeof (header) - 1);
}

void ImpactList::add (long long sample, double rate, int note, double decaySeconds)
{
    char line[160];
    const int length = std::snprintf (line, sizeof (line), "%lld,%.17g,%d,%.17g\n", sample, (double) sample / rate, note,
                                      decaySeconds);
    stream.write (line, (size_t) length);
}

bool ImpactList::flush()
{
    stream.flush();
    return ! stream.getStatus().failed();
}
