#include "synth/Synth.h"

#include "sim/ExactMath.h"
#include "sim/Xorshift32.h"
#include "synth/ExactSine.h"
#include "synth/ExactTanh.h"

#include <algorithm>
#include <cmath>

namespace tessel
{
namespace
{
constexpr double twoPi = 6.283185307179586;

double frac (double x) noexcept
{
    return x - std::floor (x);
}

void settle (juce::SmoothedValue<float>& value, int steps, float initial) noexcept
{
    value.reset (steps);
    value.setCurrentAndTargetValue (initial);
}

// Gives `follower` the state and settings of `leader` but keeps its own type.
void catchUp (StateVariableFilter& follower, const StateVariableFilter& leader) noexcept
{
    const auto type = follower.getType();
    follower = leader;
    follower.setType (type);
}
} // namespace

void Synth::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    reverb.setSampleRate (sampleRate);

    const int ramp = (int) std::floor (sampleRate * 0.02);

    using FilterType = StateVariableFilter::Type;
    const FilterType types[] = { FilterType::lowpass, FilterType::highpass, FilterType::bandpass };
    for (size_t j = 0; j < filters.size(); ++j)
    {
        filters[j].prepare (sampleRate);
        filters[j].setType (types[j]);
        settle (filterMix[j], ramp, j == 0 ? 1.0f : 0.0f);
    }

    for (size_t k = 0; k < waveMix.size(); ++k)
        settle (waveMix[k], ramp, k == 2 ? 1.0f : 0.0f);
    settle (cutoff, ramp, 4000.0f);
    settle (resonance, ramp, 0.7071f);
    settle (voiceGain, ramp, 0.7f);
    settle (outputGain, ramp, 0.6f);
    settle (reverbMix, ramp, 0.2f);

    const auto length = (size_t) std::ceil (sampleRate * 2.1) + 2;
    delayLeft.assign (length, 0.0f);
    delayRight.assign (length, 0.0f);

    settle (delayTime, (int) std::floor (sampleRate * 0.05), (float) (sampleRate * 0.375));
    settle (feedback, ramp, 0.35f);
    settle (delayMix, ramp, 0.0f);

    levelCoefficient = (float) (1.0 - ExactMath::exp (-1.0 / (sampleRate * 0.35)));

    reset();
}

void Synth::controls (const Controls& c)
{
    for (size_t k = 0; k < waveMix.size(); ++k)
        waveMix[k].setTargetValue (c.waveform == (int) k ? 1.0f : 0.0f);
    for (size_t k = 0; k < filterMix.size(); ++k)
        filterMix[k].setTargetValue (c.filterMode == (int) k ? 1.0f : 0.0f);

    cutoff.setTargetValue (juce::jlimit (20.0f, (float) (0.45 * sampleRate), c.cutoffHz));
    resonance.setTargetValue (c.resonance);
    voiceGain.setTargetValue (c.voiceGain);
    outputGain.setTargetValue (c.outputGain);
    reverbMix.setTargetValue (c.reverbMix);

    delayTime.setTargetValue (juce::jlimit (20.0f, 2000.0f, c.delayMs) * (float) sampleRate * 0.001f);
    feedback.setTargetValue (juce::jlimit (0.0f, 0.9f, c.feedback));
    delayMix.setTargetValue (juce::jlimit (0.0f, 1.0f, c.delayMix));

    Reverb::Parameters parameters;
    parameters.roomSize = c.roomSize;
    parameters.damping = c.damping;
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    reverb.setParameters (parameters);
}

void Synth::reset()
{
    phase = 0.0;
    level = 0.0f;
    writeIndex = 0;
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill (delayRight.begin(), delayRight.end(), 0.0f);
    reverb.reset();
    for (auto& filter : filters)
        filter.reset();
}

double Synth::stepCorrection (double t, double dt) noexcept
{
    if (t < dt)
    {
        const double u = t / dt;
        return 2.0 * u - u * u - 1.0;
    }
    if (t > 1.0 - dt)
    {
        const double u = (t - 1.0) / dt;
        return u * u + 2.0 * u + 1.0;
    }
    return 0.0;
}

float Synth::saw (double phase, double dt) noexcept
{
    return (float) (2.0 * phase - 1.0) - (float) stepCorrection (phase, dt);
}

float Synth::square (double phase, double dt) noexcept
{
    return (phase < 0.5 ? 1.0f : -1.0f) + (float) stepCorrection (phase, dt)
           - (float) stepCorrection (frac (phase + 0.5), dt);
}

float Synth::triangle (double phase, double frequency, double sampleRate) noexcept
{
    const double x = twoPi * phase;
    float terms[ExactSine::harmonicCount];
    ExactSine::harmonics (x, terms);
    return triangleOf (x, terms, heardHarmonics (frequency, sampleRate));
}

int Synth::heardHarmonics (double frequency, double sampleRate) noexcept
{
    // Odd harmonics up to the 31st, each only while it stays below 0.45 of the sample rate.
    int count = 0;
    while (count < ExactSine::harmonicCount && ! ((2 * count + 1) * frequency >= 0.45 * sampleRate))
        ++count;
    return count;
}

float Synth::triangleOf (double x, const float* terms, int count) noexcept
{
    // Terms are at most 1 in size, so only a NaN term, one the kernel left to the library,
    // makes the sum NaN: the rare sum that needs the library is done again with it.
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += terms[i];
    if (sum != sum)
    {
        sum = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            const float term = terms[i];
            sum += term == term ? term : ExactSine::harmonic (x, 2 * i + 1);
        }
    }
    return sum * 0.8105694f;
}

float Synth::noise (uint32_t& state) noexcept
{
    state = xorshift32 (state);
    return (float) (2.0 * (state / 4294967295.0) - 1.0);
}

float Synth::sample (int note, float target)
{
    float out;
    render (&note, &target, &out, 1);
    return out;
}

void Synth::render (const int* notes, const float* levels, float* out, int count)
{
    float saturated[stretch];
    float loudness[stretch];
    float gains[stretch];
    for (int start = 0; start < count; start += stretch)
    {
        const int n = std::min (stretch, count - start);
        for (int i = 0; i < n; ++i)
        {
            saturated[i] = drive (notes[start + i], levels[start + i], gains[i]);
            loudness[i] = level;
        }
        ExactTanh::tanh (saturated, saturated, n);
        for (int i = 0; i < n; ++i)
            out[start + i] = saturated[i] * loudness[i] * gains[i];
    }
}

float Synth::drive (int note, float target, float& gain)
{
    if (note >= 0 && note != frequencyNote)
    {
        // The framework's getMidiNoteInHertz (note), without the C library's pow.
        frequency = 440.0 * ExactMath::twoToThe ((note - 69) / 12.0);
        frequencyNote = note;
    }

    const double dt = std::min (frequency / sampleRate, 0.45);
    const float noiseValue = noise (noiseState);
    const auto wave = [&] (size_t k) {
        switch (k)
        {
            case 0: return ExactSine::sine (twoPi * phase);
            case 1:
            {
                // How many harmonics are heard changes only with the pitch.
                if (frequency != heardFor || sampleRate != heardAt)
                {
                    heardCount = heardHarmonics (frequency, sampleRate);
                    heardFor = frequency;
                    heardAt = sampleRate;
                }
                const double x = twoPi * phase;
                float terms[ExactSine::harmonicCount];
                ExactSine::harmonics (x, terms);
                return triangleOf (x, terms, heardCount);
            }
            case 2: return saw (phase, dt);
            case 3: return square (phase, dt);
            default: return noiseValue;
        }
    };

    float mix = 0.0f;
    for (size_t k = 0; k < waveMix.size(); ++k)
    {
        // A weight resting at 0 adds a signed zero to a sum that starts at +0 and so can never
        // be -0: the sum is unchanged, and the waveform (sixteen sines for the triangle) is skipped.
        const bool resting = ! waveMix[k].isSmoothing() && waveMix[k].getTargetValue() == 0.0f;
        const float weight = waveMix[k].getNextValue();
        if (! resting)
            mix += wave (k) * weight;
    }

    phase = frac (phase + dt);

    // Fed alike, the three filters share one state and differ only in the output they return.
    // So the lowpass always runs, while another filter whose weight rests at 0 adds only a
    // signed zero and is skipped; it takes the lowpass's state back before it is heard again.
    for (size_t j = 1; j < filters.size(); ++j)
    {
        const bool resting = ! filterMix[j].isSmoothing() && filterMix[j].getTargetValue() == 0.0f;
        if (filterBehind[j] && ! resting)
            catchUp (filters[j], filters[0]);
        filterBehind[j] = resting;
    }

    const float c = cutoff.getNextValue();
    const float r = resonance.getNextValue();
    // The coefficients (a tangent) follow from the cutoff and resonance alone, so values the
    // lowpass already holds need no call, and the others, tuned alike, take the lowpass's.
    auto& lowpass = filters[0];
    if (lowpass.getCutoffFrequency() != c || lowpass.getResonance() != r)
        lowpass.setCutoffAndResonance (c, r);
    float y[3] = {};
    float f[3];
    for (size_t j = 0; j < filters.size(); ++j)
    {
        f[j] = filterMix[j].getNextValue();
        if (filterBehind[j])
            continue;
        if (j > 0)
            filters[j].tuneLike (lowpass);
        y[j] = filters[j].processSample (mix);
    }

    level = level + (target - level) * levelCoefficient;
    gain = voiceGain.getNextValue();

    // The bandpass peaks at a gain equal to the resonance; dividing by it brings that peak to
    // unity, level with the passbands of the other two.
    return ((y[0] * f[0] + y[1] * f[1]) + (y[2] / r) * f[2]) * 0.3f;
}

void Synth::finish (juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels();
    if (channels < 1)
        return;

    const auto length = (uint64_t) delayLeft.size();
    float* const leftChannel = buffer.getWritePointer (0);
    float* const rightChannel = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    // A stretch at a time: the delay, then the reverb over the whole stretch, then the mix.
    float dryLeft[stretch];
    float dryRight[stretch];
    float wetLeft[stretch];
    float wetRight[stretch];

    for (int start = 0; start < buffer.getNumSamples(); start += stretch)
    {
        const int count = std::min (stretch, buffer.getNumSamples() - start);
        // The taps of sample i lie more than the delay behind its write, and the delay ramps
        // straight from its value towards its target: above the stretch's length at both ends,
        // no tap of the stretch reads what the stretch writes, so the feedback's tangents can
        // wait until the stretch is written.
        const bool deferred = std::min (delayTime.getCurrentValue(), delayTime.getTargetValue()) > (float) (count + 1);
        const uint64_t firstWrite = writeIndex;
        for (int i = 0; i < count; ++i)
        {
            const float x = leftChannel[start + i];
            const float d = delayTime.getNextValue();

            double p = (double) writeIndex - (double) d;
            if (p < 0.0)
                p += (double) length;
            const auto j = (uint64_t) p;
            const auto t = (float) (p - (double) j);
            // j < length: p, an integer minus a positive float, is exact in double and stays below length.
            const auto next = j + 1 == length ? 0 : j + 1;
            const float leftTap = delayLeft[j] * (1.0f - t) + delayLeft[next] * t;
            const float rightTap = delayRight[j] * (1.0f - t) + delayRight[next] * t;

            const float fb = feedback.getNextValue();
            const float mix = delayMix.getNextValue();

            const float fed = x + fb * rightTap;
            delayLeft[writeIndex] = deferred ? fed : ExactTanh::tanh (fed);
            delayRight[writeIndex] = leftTap * fb;
            writeIndex = writeIndex + 1 == length ? 0 : writeIndex + 1;

            dryLeft[i] = wetLeft[i] = (1.0f - mix) * x + mix * leftTap;
            dryRight[i] = wetRight[i] = (1.0f - mix) * x + mix * rightTap;
        }

        if (deferred)
        {
            const auto first = (int) std::min ((uint64_t) count, length - firstWrite);
            ExactTanh::tanh (delayLeft.data() + firstWrite, delayLeft.data() + firstWrite, first);
            ExactTanh::tanh (delayLeft.data(), delayLeft.data(), count - first);
        }

        reverb.processStereo (wetLeft, wetRight, count);

        for (int i = 0; i < count; ++i)
        {
            const float rm = reverbMix.getNextValue();
            const float g = outputGain.getNextValue();
            const float leftOut = g * ((1.0f - rm) * dryLeft[i] + rm * wetLeft[i]);
            const float rightOut = g * ((1.0f - rm) * dryRight[i] + rm * wetRight[i]);

            if (rightChannel == nullptr)
            {
                leftChannel[start + i] = (leftOut + rightOut) * 0.5f;
            }
            else
            {
                leftChannel[start + i] = leftOut;
                rightChannel[start + i] = rightOut;
            }
        }
    }

    for (auto& filter : filters)
        filter.snapToZero();
}
} // namespace tessel
