#include "synth/Reverb.h"

#include <algorithm>
#include <cstring>
#include <xmmintrin.h>

namespace tessel
{
namespace
{
// The framework's tunings at 44.1 kHz, and the right channel's spread.
constexpr short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
constexpr short allPassTunings[] = { 556, 441, 341, 225 };
constexpr int stereoSpread = 23;

int roundedUp (int count) noexcept
{
    return (count + 3) & ~3;
}

// The framework flushes denormals this way on Intel processors (JUCE_UNDENORMALISE), and the
// results depend on it, so every step that has it keeps it.
__m128 undenormalised (__m128 x) noexcept
{
    const __m128 tenth = _mm_set1_ps (0.1f);
    return _mm_sub_ps (_mm_add_ps (x, tenth), tenth);
}

float undenormalised (float x) noexcept
{
    x += 0.1f;
    x -= 0.1f;
    return x;
}
} // namespace

void Reverb::Line::setSize (int size)
{
    if (size != (int) buffer.size())
    {
        index = 0;
        buffer.resize ((size_t) size);
    }
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

void Reverb::Line::load (float* staged, int count) const noexcept
{
    const int size = (int) buffer.size();
    const int first = std::min (count, size - index);
    std::memcpy (staged, buffer.data() + index, sizeof (float) * (size_t) first);
    std::memcpy (staged + first, buffer.data(), sizeof (float) * (size_t) (count - first));
}

void Reverb::Line::store (const float* staged, int count) noexcept
{
    const int size = (int) buffer.size();
    const int first = std::min (count, size - index);
    std::memcpy (buffer.data() + index, staged, sizeof (float) * (size_t) first);
    std::memcpy (buffer.data(), staged + first, sizeof (float) * (size_t) (count - first));
    index += count;
    if (index >= size)
        index -= size;
}

Reverb::Reverb()
{
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void Reverb::setParameters (const Parameters& newParameters)
{
    const float wet = newParameters.wetLevel * 3.0f;
    dryGain.setTargetValue (newParameters.dryLevel * 2.0f);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));

    const bool frozen = newParameters.freezeMode >= 0.5f;
    gain = frozen ? 0.0f : 0.015f;
    parameters = newParameters;
    damping.setTargetValue (frozen ? 0.0f : parameters.damping * 0.4f);
    feedback.setTargetValue (frozen ? 1.0f : parameters.roomSize * 0.28f + 0.7f);
}

void Reverb::setSampleRate (double sampleRate)
{
    const int rate = (int) sampleRate;
    longestBlock = blockLength;
    for (int i = 0; i < numCombs; ++i)
    {
        combs[(size_t) i].setSize ((rate * combTunings[i]) / 44100);
        combs[(size_t) (numCombs + i)].setSize ((rate * (combTunings[i] + stereoSpread)) / 44100);
    }
    for (int i = 0; i < numAllPasses; ++i)
    {
        allPasses[(size_t) i].setSize ((rate * allPassTunings[i]) / 44100);
        allPasses[(size_t) (numAllPasses + i)].setSize ((rate * (allPassTunings[i] + stereoSpread)) / 44100);
    }
    for (const auto& line : combs)
        longestBlock = std::min (longestBlock, std::max (1, (int) line.buffer.size()));
    for (const auto& line : allPasses)
        longestBlock = std::min (longestBlock, std::max (1, (int) line.buffer.size()));
    last.fill (0.0f);

    for (auto* value : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        value->reset (sampleRate, 0.01);
}

void Reverb::reset()
{
    for (auto& line : combs)
        std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);
    for (auto& line : allPasses)
        std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);
    last.fill (0.0f);
}

void Reverb::processStereo (float* left, float* right, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (longestBlock, numSamples - done);
        processBlock (left + done, right + done, count);
        done += count;
    }
}

void Reverb::processBlock (float* left, float* right, int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        input[k] = (left[k] + right[k]) * gain;
        damp[k] = damping.getNextValue();
        keep[k] = 1.0f - damp[k];
        feedbackLevel[k] = feedback.getNextValue();
    }

    runCombs (count);
    runAllPasses (&allPasses[0], outLeft, count);
    runAllPasses (&allPasses[numAllPasses], outRight, count);

    for (int k = 0; k < count; ++k)
    {
        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        const float wet2 = wetGain2.getNextValue();
        const float l = left[k];
        const float r = right[k];
        left[k] = outLeft[k] * wet1 + outRight[k] * wet2 + l * dry;
        right[k] = outRight[k] * wet1 + outLeft[k] * wet2 + r * dry;
    }
}

void Reverb::runCombs (int count) noexcept
{
    for (size_t c = 0; c < combs.size(); ++c)
        combs[c].load (staged[c], count);

    // What the combs give this block is what they read: summed in the framework's order, from +0.
    const int padded = roundedUp (count);
    for (int k = 0; k < padded; k += 4)
    {
        __m128 sumLeft = _mm_setzero_ps();
        __m128 sumRight = _mm_setzero_ps();
        for (int j = 0; j < numCombs; ++j)
        {
            sumLeft = _mm_add_ps (sumLeft, _mm_load_ps (&staged[j][k]));
            sumRight = _mm_add_ps (sumRight, _mm_load_ps (&staged[numCombs + j][k]));
        }
        _mm_store_ps (&outLeft[k], sumLeft);
        _mm_store_ps (&outRight[k], sumRight);
    }

    // Each comb's damping filter, four combs to a vector, four samples at a time; what it
    // writes replaces what was read.
    constexpr int groups = lines / 4;
    __m128 lastValue[groups];
    for (int g = 0; g < groups; ++g)
        lastValue[g] = _mm_load_ps (&last[(size_t) (4 * g)]);

    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        __m128 v[groups][4];
        for (int g = 0; g < groups; ++g)
        {
            for (int t = 0; t < 4; ++t)
                v[g][t] = _mm_load_ps (&staged[4 * g + t][k]);
            _MM_TRANSPOSE4_PS (v[g][0], v[g][1], v[g][2], v[g][3]);
        }
#pragma GCC unroll 4
        for (int t = 0; t < 4; ++t)
        {
            const __m128 keepValue = _mm_set1_ps (keep[k + t]);
            const __m128 dampValue = _mm_set1_ps (damp[k + t]);
            const __m128 feedbackValue = _mm_set1_ps (feedbackLevel[k + t]);
            const __m128 inputValue = _mm_set1_ps (input[k + t]);
            // Unrolled, so that the four filters' states stay in registers.
#pragma GCC unroll 4
            for (int g = 0; g < groups; ++g)
            {
                lastValue[g] = undenormalised (_mm_add_ps (_mm_mul_ps (v[g][t], keepValue), _mm_mul_ps (lastValue[g], dampValue)));
                v[g][t] = undenormalised (_mm_add_ps (inputValue, _mm_mul_ps (lastValue[g], feedbackValue)));
            }
        }
        for (int g = 0; g < groups; ++g)
        {
            _MM_TRANSPOSE4_PS (v[g][0], v[g][1], v[g][2], v[g][3]);
            for (int t = 0; t < 4; ++t)
                _mm_store_ps (&staged[4 * g + t][k], v[g][t]);
        }
    }
    for (int g = 0; g < groups; ++g)
        _mm_store_ps (&last[(size_t) (4 * g)], lastValue[g]);

    for (; k < count; ++k)
    {
        for (size_t c = 0; c < combs.size(); ++c)
        {
            last[c] = undenormalised (staged[c][k] * keep[k] + last[c] * damp[k]);
            staged[c][k] = undenormalised (input[k] + last[c] * feedbackLevel[k]);
        }
    }

    for (size_t c = 0; c < combs.size(); ++c)
        combs[c].store (staged[c], count);
}

void Reverb::runAllPasses (Line* channel, float* samples, int count) noexcept
{
    const int padded = roundedUp (count);
    const __m128 half = _mm_set1_ps (0.5f);
    for (int j = 0; j < numAllPasses; ++j)
    {
        channel[j].load (allPassStaged, count);
        for (int k = 0; k < padded; k += 4)
        {
            const __m128 buffered = _mm_load_ps (&allPassStaged[k]);
            const __m128 x = _mm_load_ps (&samples[k]);
            _mm_store_ps (&allPassStaged[k], undenormalised (_mm_add_ps (x, _mm_mul_ps (buffered, half))));
            _mm_store_ps (&samples[k], _mm_sub_ps (buffered, x));
        }
        channel[j].store (allPassStaged, count);
    }
}
} // namespace tessel
