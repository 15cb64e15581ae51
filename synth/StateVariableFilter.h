#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace tessel
{
// The framework's topology-preserving state-variable filter (juce::dsp::StateVariableTPTFilter
// <float>) for one channel, with its arithmetic in its order, so it gives the framework's
// samples; but its coefficient's tangent comes from ExactMath, where the framework's comes from
// the C library, and it flushes tiny states on every processor, where the framework does so on
// Intel's alone.
class StateVariableFilter
{
public:
    using Type = juce::dsp::StateVariableTPTFilterType;

    StateVariableFilter() noexcept;

    void prepare (double newSampleRate) noexcept;
    void setType (Type newType) noexcept { type = newType; }
    Type getType() const noexcept { return type; }
    void setCutoffFrequency (float hz) noexcept;
    float getCutoffFrequency() const noexcept { return cutoff; }
    void setResonance (float newResonance) noexcept;
    float getResonance() const noexcept { return resonance; }
    // Both at once, the coefficients computed once: while both ramp, each setter alone would
    // take the tangent again. The same coefficients as the two setters one after the other.
    void setCutoffAndResonance (float hz, float newResonance) noexcept;
    // The cutoff, resonance and coefficients of a filter at the same sample rate, without their
    // tangent taken again; the type and the state stay this filter's own.
    void tuneLike (const StateVariableFilter& other) noexcept;

    void reset() noexcept;
    // States within 1e-8 of zero become zero, as the framework's snapToZero makes them on Intel.
    void snapToZero() noexcept;
    float processSample (float input) noexcept;

private:
    void update() noexcept;

    float g = 0.0f;
    float h = 0.0f;
    float r2 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
    double sampleRate = 44100.0;
    Type type = Type::lowpass;
    float cutoff = 1000.0f;
    float resonance = (float) (1.0 / std::sqrt (2.0));
};
} // namespace tessel
