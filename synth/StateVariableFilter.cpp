#include "synth/StateVariableFilter.h"

#include "sim/ExactMath.h"

namespace tessel
{
StateVariableFilter::StateVariableFilter() noexcept
{
    update();
}

void StateVariableFilter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
    update();
}

void StateVariableFilter::setCutoffFrequency (float hz) noexcept
{
    cutoff = hz;
    update();
}

void StateVariableFilter::setResonance (float newResonance) noexcept
{
    resonance = newResonance;
    update();
}

void StateVariableFilter::setCutoffAndResonance (float hz, float newResonance) noexcept
{
    cutoff = hz;
    resonance = newResonance;
    update();
}

void StateVariableFilter::tuneLike (const StateVariableFilter& other) noexcept
{
    cutoff = other.cutoff;
    resonance = other.resonance;
    g = other.g;
    h = other.h;
    r2 = other.r2;
}

void StateVariableFilter::reset() noexcept
{
    s1 = 0.0f;
    s2 = 0.0f;
}

void StateVariableFilter::snapToZero() noexcept
{
    for (float* state : { &s1, &s2 })
        if (! (*state < -1.0e-8f || *state > 1.0e-8f))
            *state = 0.0f;
}

float StateVariableFilter::processSample (float input) noexcept
{
    const float yHP = h * (input - s1 * (g + r2) - s2);
    const float yBP = yHP * g + s1;
    s1 = yHP * g + yBP;
    const float yLP = yBP * g + s2;
    s2 = yBP * g + yLP;

    switch (type)
    {
        case Type::bandpass: return yBP;
        case Type::highpass: return yHP;
        case Type::lowpass:
        default: return yLP;
    }
}

void StateVariableFilter::update() noexcept
{
    g = (float) ExactMath::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
    r2 = (float) (1.0 / resonance);
    h = (float) (1.0 / (1.0 + r2 * g + g * g));
}
} // namespace tessel
