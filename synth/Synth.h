#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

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
    void prepare (double sampleRate, int blockSize);
    void controls (int waveform, int filterMode, float cutoffHz, float resonance, float voiceGain,
                   float reverbMix, float roomSize, float damping, float outputGain, float delayMs,
                   float feedback, float delayMix);
    void reset();
    float sample (int note, float level);
    void finish (juce::AudioBuffer<float>& buffer);

    // The oscillator's waveforms, as functions of the phase, so each can be checked alone.
    static double stepCorrection (double t, double dt) noexcept;
    static float saw (double phase, double dt) noexcept;
    static float square (double phase, double dt) noexcept;
    static float triangle (double phase, double frequency, double sampleRate) noexcept;
    static float noise (uint32_t& state) noexcept;

    std::vector<float> delayLeft;
    std::vector<float> delayRight;
    uint64_t writeIndex = 0;
    juce::SmoothedValue<float> delayTime;
    juce::SmoothedValue<float> feedback;
    juce::SmoothedValue<float> delayMix;
    double sampleRate = 44100.0;
    double phase = 0.0;
    double frequency = 261.6255653005986;
    float level = 0.0f;
    float levelCoefficient = 0.01f;
    uint32_t noiseState = 153595825u;
    std::array<juce::dsp::StateVariableTPTFilter<float>, 3> filters;
    std::array<juce::SmoothedValue<float>, 5> waveMix;
    std::array<juce::SmoothedValue<float>, 3> filterMix;
    juce::SmoothedValue<float> cutoff;
    juce::SmoothedValue<float> resonance;
    juce::SmoothedValue<float> voiceGain;
    juce::SmoothedValue<float> outputGain;
    juce::SmoothedValue<float> reverbMix;
    juce::Reverb reverb;
};
} // namespace tessel
