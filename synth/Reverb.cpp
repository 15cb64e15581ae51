#include "synth/Reverb.h"

#include <algorithm>
#include <xmmintrin.h>

namespace tessel
{
namespace
{
// The framework's tunings at 44.1 kHz, and the right channel's spread.
constexpr short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
constexpr short allPassTunings[] = { 556, 441, 341, 225 };
constexpr int stereoSpread = 23;

// Gives the next multiple of four: 45 becomes 48, and 48 stays 48. The scratch arrays hold at
// least 128 floats a row, itself a multiple of four, so a loop up to this bound stays inside them.
int roundedUp (int count) noexcept
{
    return (count + 3) & ~3;
}

// Four rows of four floats, `fromStride` apart, become four columns `toStride` apart.
inline void transposeTile (const float* from, int fromStride, float* to, int toStride) noexcept
{
    // Aligned loads and stores: both pointers must sit on 16 bytes and both strides be multiples
    // of four floats, as rowLength (132) and lines (16) are.
    __m128 a = _mm_load_ps (from);
    __m128 b = _mm_load_ps (from + fromStride);
    __m128 c = _mm_load_ps (from + 2 * fromStride);
    __m128 d = _mm_load_ps (from + 3 * fromStride);
    _MM_TRANSPOSE4_PS (a, b, c, d);
    _mm_store_ps (to, a);
    _mm_store_ps (to + toStride, b);
    _mm_store_ps (to + 2 * toStride, c);
    _mm_store_ps (to + 3 * toStride, d);
}

// The framework flushes denormals this way on Intel processors (JUCE_UNDENORMALISE), and the
// results depend on it, so every step that has it keeps it.
__m128 undenormalised (__m128 x) noexcept
{
    // Adding 0.1 and taking it away again turns a value too small to change 0.1, such as 1e-10,
    // into exactly 0. It also rounds larger values slightly, and a compiler allowed to reassociate
    // floats would remove it.
    const __m128 tenth = _mm_set1_ps (0.1f);
    return _mm_sub_ps (_mm_add_ps (x, tenth), tenth);
}

// Must round exactly as the vector form does, or a sample's result would depend on whether it fell
// in a group of four or in the tail.
float undenormalised (float x) noexcept
{
    x += 0.1f;
    x -= 0.1f;
    return x;
}

// A few hundred floats: a call to memcpy would cost as much as the copy.
void copy (float* to, const float* from, int count) noexcept
{
    int k = 0;
    for (; k + 4 <= count; k += 4)
        _mm_storeu_ps (to + k, _mm_loadu_ps (from + k));
    for (; k < count; ++k)
        to[k] = from[k];
}

// One all-pass over a stretch of its line that the stretch neither reads nor writes twice.
void allPass (float* line, float* samples, int count) noexcept
{
    const __m128 half = _mm_set1_ps (0.5f);
    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        // Both old values are read before either store, since each result needs both. With 0.8 in
        // the line and 0.1 coming in, the line takes 0.1 + 0.4 = 0.5 and the sample becomes 0.7.
        const __m128 buffered = _mm_loadu_ps (line + k);
        const __m128 x = _mm_loadu_ps (samples + k);
        _mm_storeu_ps (line + k, undenormalised (_mm_add_ps (x, _mm_mul_ps (buffered, half))));
        _mm_storeu_ps (samples + k, _mm_sub_ps (buffered, x));
    }
    for (; k < count; ++k)
    {
        const float buffered = line[k];
        line[k] = undenormalised (samples[k] + buffered * 0.5f);
        samples[k] = buffered - samples[k];
    }
}
} // namespace

void Reverb::Line::setSize (int size)
{
    if (size != (int) buffer.size())
    {
        // The position restarts only when the length changes. With an unchanged length it can stay
        // where it is, because the whole line is zeroed below.
        index = 0;
        buffer.resize ((size_t) size);
    }
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

int Reverb::Line::ahead (int count) const noexcept
{
    return std::min (count, (int) buffer.size() - index);
}

void Reverb::Line::advance (int count) noexcept
{
    // One subtraction is enough while count is no more than the line's length: index starts below
    // the length, so the sum stays below twice that.
    index += count;
    if (index >= (int) buffer.size())
        index -= (int) buffer.size();
}

void Reverb::Line::load (float* staged, int count) const noexcept
{
    // Leaves index alone, so that store with the same count writes over the positions just read.
    // With 1116 floats, index 1100 and count 128, 16 come from the end and 112 from the start.
    const int first = ahead (count);
    copy (staged, buffer.data() + index, first);
    copy (staged + first, buffer.data(), count - first);
}

void Reverb::Line::store (const float* staged, int count) noexcept
{
    const int first = ahead (count);
    copy (buffer.data() + index, staged, first);
    copy (buffer.data(), staged + first, count - first);
    advance (count);
}

Reverb::Reverb()
{
    // The ramps have no length yet, so these targets apply at once; setSampleRate then gives them
    // one.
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
    damping.setTargetValue (frozen ? 0.0f : newParameters.damping * 0.4f);
    feedback.setTargetValue (frozen ? 1.0f : newParameters.roomSize * 0.28f + 0.7f);
}

void Reverb::setSampleRate (double sampleRate)
{
    const int rate = (int) sampleRate;
    longestBlock = blockLength;
    for (int i = 0; i < numCombs; ++i)
    {
        // Integer division drops the fraction: at 48 kHz the first left comb gets 1214 samples,
        // and its right twin, tuned to 1139, gets 1239.
        combs[(size_t) i].setSize ((rate * combTunings[i]) / 44100);
        combs[(size_t) (numCombs + i)].setSize ((rate * (combTunings[i] + stereoSpread)) / 44100);
    }
    for (int i = 0; i < numAllPasses; ++i)
    {
        allPasses[(size_t) i].setSize ((rate * allPassTunings[i]) / 44100);
        allPasses[(size_t) (numAllPasses + i)].setSize ((rate * (allPassTunings[i] + stereoSpread)) / 44100);
    }
    // At 44.1 kHz the shortest line has 225 samples and blocks keep their 128; at 8 kHz it has 40,
    // which becomes the limit. The floor of 1 keeps the loop in processStereo advancing.
    for (const auto& line : combs)
        longestBlock = std::min (longestBlock, std::max (1, (int) line.buffer.size()));
    for (const auto& line : allPasses)
        longestBlock = std::min (longestBlock, std::max (1, (int) line.buffer.size()));
    last.fill (0.0f);

    // Sets 10 ms ramps and also jumps each value to its target, ending any ramp under way.
    for (auto* value : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        value->reset (sampleRate, 0.01);
}

void Reverb::reset()
{
    // The positions stay as they are, since in a line of zeros they make no difference. Parameters
    // and running ramps are kept too.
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
    // For a count of 45, padded is 48 and whole is 44. Scratch arrays may be worked up to padded,
    // their surplus lanes being ignored, but the caller's buffers end at count, so loops touching
    // them stop at whole and finish one by one.
    const int padded = roundedUp (count);
    const int whole = count & ~3;

    // A value at rest gives its target every sample.
    const auto fill = [count] (juce::SmoothedValue<float>& value, float* to) {
        if (value.isSmoothing())
            for (int k = 0; k < count; ++k)
                to[k] = value.getNextValue();
        else
            std::fill (to, to + count, value.getTargetValue());
    };
    // Each call uses up count steps of a running ramp, so it must happen exactly once per block.
    fill (damping, damp);
    fill (feedback, feedbackLevel);
    fill (dryGain, dry);
    fill (wetGain1, wet1);
    fill (wetGain2, wet2);

    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 gainValue = _mm_set1_ps (gain);
    for (int k = 0; k < padded; k += 4)
        _mm_store_ps (&keep[k], _mm_sub_ps (one, _mm_load_ps (&damp[k])));
    for (int k = 0; k < whole; k += 4)
        _mm_store_ps (&input[k], _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (&left[k]), _mm_loadu_ps (&right[k])), gainValue));
    for (int k = whole; k < count; ++k)
        input[k] = (left[k] + right[k]) * gain;

    runCombs (count);
    runAllPasses (&allPasses[0], outLeft, count);
    runAllPasses (&allPasses[numAllPasses], outRight, count);

    // Overwrites the dry input, which is possible because the combs took their copy of it in
    // `input` earlier. The additions keep the same order here and in the tail, as another order
    // could round differently.
    for (int k = 0; k < whole; k += 4)
    {
        const __m128 l = _mm_load_ps (&outLeft[k]);
        const __m128 r = _mm_load_ps (&outRight[k]);
        const __m128 w1 = _mm_load_ps (&wet1[k]);
        const __m128 w2 = _mm_load_ps (&wet2[k]);
        const __m128 d = _mm_load_ps (&dry[k]);
        _mm_storeu_ps (&left[k], _mm_add_ps (_mm_add_ps (_mm_mul_ps (l, w1), _mm_mul_ps (r, w2)), _mm_mul_ps (_mm_loadu_ps (&left[k]), d)));
        _mm_storeu_ps (&right[k], _mm_add_ps (_mm_add_ps (_mm_mul_ps (r, w1), _mm_mul_ps (l, w2)), _mm_mul_ps (_mm_loadu_ps (&right[k]), d)));
    }
    for (int k = whole; k < count; ++k)
    {
        // Here l and r are the dry samples, unlike in the loop above, where they are the wet ones.
        const float l = left[k];
        const float r = right[k];
        left[k] = outLeft[k] * wet1[k] + outRight[k] * wet2[k] + l * dry[k];
        right[k] = outRight[k] * wet1[k] + outLeft[k] * wet2[k] + r * dry[k];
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

    // Each comb's damping filter runs on a vector of four combs, sample by sample; what it
    // writes replaces what was read.
    for (int k = 0; k < padded; k += 4)
    {
        for (int g = 0; g < lines; g += 4)
            transposeTile (&staged[g][k], rowLength, &interleaved[k][g], lines);
    }

    __m128 last0 = _mm_load_ps (&last[0]);
    __m128 last1 = _mm_load_ps (&last[4]);
    __m128 last2 = _mm_load_ps (&last[8]);
    __m128 last3 = _mm_load_ps (&last[12]);
    // Stops at count, not padded: the damping state carries from sample to sample, and surplus
    // steps would push it past the block's end.
    for (int k = 0; k < count; ++k)
    {
        const __m128 keepValue = _mm_set1_ps (keep[k]);
        const __m128 dampValue = _mm_set1_ps (damp[k]);
        const __m128 feedbackValue = _mm_set1_ps (feedbackLevel[k]);
        const __m128 inputValue = _mm_set1_ps (input[k]);
        const auto step = [&] (__m128& state, float* at) {
            // The state is updated first and its new value is what feeds back. Reading 0.5 with
            // state 0.1 and damping 0.2 gives 0.42; with feedback 0.84 and input 0.01 the line
            // then gets 0.3628.
            state = undenormalised (_mm_add_ps (_mm_mul_ps (_mm_load_ps (at), keepValue), _mm_mul_ps (state, dampValue)));
            _mm_store_ps (at, undenormalised (_mm_add_ps (inputValue, _mm_mul_ps (state, feedbackValue))));
        };
        step (last0, &interleaved[k][0]);
        step (last1, &interleaved[k][4]);
        step (last2, &interleaved[k][8]);
        step (last3, &interleaved[k][12]);
    }
    _mm_store_ps (&last[0], last0);
    _mm_store_ps (&last[4], last1);
    _mm_store_ps (&last[8], last2);
    _mm_store_ps (&last[12], last3);

    // Overwrites the values read from the lines, so the sums must have been taken before this.
    for (int k = 0; k < padded; k += 4)
    {
        for (int g = 0; g < lines; g += 4)
            transposeTile (&interleaved[k][g], lines, &staged[g][k], rowLength);
    }

    for (size_t c = 0; c < combs.size(); ++c)
        combs[c].store (staged[c], count);
}

void Reverb::runAllPasses (Line* channel, float* samples, int count) noexcept
{
    for (int j = 0; j < numAllPasses; ++j)
    {
        Line& line = channel[j];
        // The samples pass through the four lines in turn, each taking the previous one's output.
        // A line that wraps is done in two parts: with 225 floats, index 200 and count 128, first
        // 25 and then 103.
        const int first = line.ahead (count);
        allPass (line.buffer.data() + line.index, samples, first);
        allPass (line.buffer.data(), samples + first, count - first);
        line.advance (count);
    }
}
} // namespace tessel
