/*
 * Keeps a running peak, sum of squares and count, so levels need no stored audio. Each channel's
 * samples count separately: 512 in stereo add 1024 values.
 */
#include "recording/LevelMeter.h"

#include <cmath>
#include <limits>

void LevelMeter::add (const juce::AudioBuffer<float>& block, int numSamples) noexcept
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const float* data = block.getReadPointer (ch);
        highest = std::max (highest, block.getMagnitude (ch, 0, numSamples));
        // Four partial sums: one running sum would wait on every addition.
        double partial[4] = {};
        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
            for (int k = 0; k < 4; ++k)
                partial[k] += (double) data[i + k] * data[i + k];
        // The samples left over from the groups of four: of 10, the last 2.
        for (; i < numSamples; ++i)
            partial[0] += (double) data[i] * data[i];
        sumSquares += (partial[0] + partial[1]) + (partial[2] + partial[3]);
    }
    values += (long long) numSamples * block.getNumChannels();
}

double LevelMeter::rms() const noexcept
{
    // Before any sample is added the level is 0, not a division by zero.
    return values > 0 ? std::sqrt (sumSquares / (double) values) : 0.0;
}

double LevelMeter::decibels (double level) noexcept
{
    return level > 0.0 ? 20.0 * std::log10 (level) : -std::numeric_limits<double>::infinity();
}
