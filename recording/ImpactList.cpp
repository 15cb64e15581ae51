/*
 * Gathers the impact lines in memory and passes them to the pending file in large pieces; finish
 * passes on the rest.
 */
#include "recording/ImpactList.h"

#include <cstdio>

namespace
{
constexpr size_t chunk = 64 * 1024;
} // namespace

ImpactList::ImpactList (const juce::File& target) : pending (target)
{
    // The spare room takes the line that carries the text past the chunk size, without growing the
    // buffer.
    buffered.reserve (chunk + 256);
    buffered = "sample,seconds,note,decay_seconds\n";
}

void ImpactList::add (long long sample, double rate, int note, double decaySeconds)
{
    char line[160];
    const int length = std::snprintf (line, sizeof (line), "%lld,%.17g,%d,%.17g\n", sample, (double) sample / rate, note,
                                      decaySeconds);
    buffered.append (line, (size_t) length);
    if (buffered.size() >= chunk)
    {
        pending.write (buffered.data(), buffered.size());
        buffered.clear();
    }
}

bool ImpactList::finish()
{
    pending.write (buffered.data(), buffered.size());
    buffered.clear();
    return pending.finish();
}
