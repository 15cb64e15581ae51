#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "synth/Reverb.h"
#include "synth/StateVariableFilter.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tessel
{
// One monophonic voice followed by a ping-pong delay and a reverb. The engine drives it
// through the five methods; the fields are public so that tests can read the state the
// output depends on (pitch, phase, ramps, delay lines) instead of inferring it.
class Synth
{
public:
    // The settings of one block. Waveform codes: 0 sine, 1 triangle, 2 saw, 3 square, 4 noise;
    // filter modes: 0 lowpass, 1 highpass, 2 bandpass (any other code fades every one out).
    struct Controls
    {
        int waveform = 0;
        int filterMode = 0;
        float cutoffHz = 0.0f;
        float resonance = 0.0f;
        float voiceGain = 0.0f;
        float reverbMix = 0.0f;
        float roomSize = 0.0f;
        float damping = 0.0f;
        float outputGain = 0.0f;
        float delayMs = 0.0f;
        float feedback = 0.0f;
        float delayMix = 0.0f;
    };

    // The voice keeps no block size: every block size gives the same samples.
    void prepare (double sampleRate, int blockSize);
    void controls (const Controls& c);
    void reset();
    float sample (int note, float level);
    // out[i] = sample (notes[i], levels[i]) for 0 <= i < count, in that order: the saturator's
    // tangents taken a stretch at a time.
    void render (const int* notes, const float* levels, float* out, int count);
    void finish (juce::AudioBuffer<float>& buffer);

    // The oscillator's waveforms, as functions of the phase, so each can be checked alone.
    static double stepCorrection (double t, double dt) noexcept;
    static float saw (double phase, double dt) noexcept;
    static float square (double phase, double dt) noexcept;
    static float triangle (double phase, double frequency, double sampleRate) noexcept;
    // The triangle's parts: how many of its harmonics lie below 0.45 of the sample rate, and the
    // triangle at x = 2 pi phase from the first `count` terms ExactSine::harmonics gives there.
    static int heardHarmonics (double frequency, double sampleRate) noexcept;
    static float triangleOf (double x, const float* terms, int count) noexcept;
    static float noise (uint32_t& state) noexcept;

    // The longest stretch the voice and the delay each take their tangents over.
    static constexpr int stretch = 256;

    std::vector<float> delayLeft;
    std::vector<float> delayRight;
    uint64_t writeIndex = 0;
    juce::SmoothedValue<float> delayTime;
    juce::SmoothedValue<float> feedback;
    juce::SmoothedValue<float> delayMix;
    double sampleRate = 44100.0;
    double phase = 0.0;
    double frequency = 261.6255653005986;
    // The note `frequency` was last tuned to (-1: none yet), so a held note costs no power of two.
    int frequencyNote = -1;
    float level = 0.0f;
    float levelCoefficient = 0.01f;
    uint32_t noiseState = 153595825u;
    std::array<StateVariableFilter, 3> filters;
    std::array<juce::SmoothedValue<float>, 5> waveMix;
    std::array<juce::SmoothedValue<float>, 3> filterMix;
    // Set while a filter other than the lowpass is skipped and its state lags the lowpass's.
    std::array<bool, 3> filterBehind {};
    juce::SmoothedValue<float> cutoff;
    juce::SmoothedValue<float> resonance;
    juce::SmoothedValue<float> voiceGain;
    juce::SmoothedValue<float> outputGain;
    juce::SmoothedValue<float> reverbMix;
    Reverb reverb;

private:
    // One sample of the voice up to its saturator: returns the saturator's input and leaves the
    // loudness in `level` and the voice's gain in `gain`.
    float drive (int note, float target, float& gain);

    // heardHarmonics (heardFor, heardAt), kept while the pitch stays.
    int heardCount = 0;
    double heardFor = -1.0;
    double heardAt = 0.0;
};
} // namespace tessel
