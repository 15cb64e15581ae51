#include "engine/SerovinEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double fadeInSeconds = 5.0;
constexpr double endFadeSeconds = 12.0;
constexpr float masterGain = 0.55f;

template <typename T>
T clampUnit (T v) noexcept
{
    if (v > T (1)) v = T (1);
    if (v < T (0)) v = T (0);
    return v;
}

struct SoundChoice
{
    int32_t transpose;
    int waveform;
    float cutoffHz;
    float delayMs;
};

// Everything else is the same for all three sounds. Any value above 2 plays as "Night sky",
// any value below 0 as "Still water".
SoundChoice soundChoice (int32_t sound) noexcept
{
    if (sound == 1)
        return { 2, 1, 700.0f, 750.0f };
    if (sound > 1)
        return { 5, 0, 1200.0f, 1100.0f };
    return { 0, 0, 1200.0f, 750.0f };
}

// The record's defaults are the session's settings; only the transposition follows the sound.
tessel::Settings sessionSettings (int32_t transpose) noexcept
{
    tessel::Settings s;
    s.transpose = transpose;
    return s;
}
} // namespace

SerovinEngine::SerovinEngine() = default;
SerovinEngine::~SerovinEngine() = default;

void SerovinEngine::prepareToPlay (int samplesPerBlockExpected, double newSampleRate)
{
    sampleRate = newSampleRate;
    preparePipeline (sampleRate, samplesPerBlockExpected);
    running = false;
    status.store (0);
    elapsedSeconds.store (0.0);
    volumeRamp.reset (sampleRate, 0.05);
    volumeRamp.setCurrentAndTargetValue (volume.load());
}

void SerovinEngine::releaseResources() {}

void SerovinEngine::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Refers to the device's channels without copying; fewer than 32 channels fit in
    // the buffer's own pointer space, so this does not allocate.
    juce::AudioBuffer<float> block (info.buffer->getArrayOfWritePointers(),
                                    info.buffer->getNumChannels(),
                                    info.startSample,
                                    info.numSamples);
    process (block);
}

void SerovinEngine::replaceSoundForTesting (SignalGenerator generator, void* context) noexcept
{
    testSignal = generator;
    testSignalContext = context;
}

void SerovinEngine::observeImpacts (ImpactObserver observer, void* context) noexcept
{
    impactObserver = observer;
    impactObserverContext = context;
}

void SerovinEngine::process (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    const int cmd = command.exchange (0);
    if (cmd == 2)
    {
        if (running)
        {
            stopFade = stopFade < 0.0 ? stopFadeSeconds : std::min (stopFade, stopFadeSeconds);
            status.store (2);
        }
    }
    else if (cmd == 1)
    {
        running = true;
        elapsed = 0.0;
        stopFade = -1.0;
        startPipeline();
        status.store (1);
    }

    if (! running)
        return;

    if (testSignal != nullptr)
        testSignal (buffer, testSignalContext);
    else
        renderPipeline (buffer);

    volumeRamp.setTargetValue (clampUnit (volume.load()));

    const int32_t lengthMinutes = minutes.load();
    const double dt = 1.0 / sampleRate;
    const double length = std::max (lengthMinutes, 0) * 60.0;
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    float* const* channels = buffer.getArrayOfWritePointers();
    bool ended = false;

    for (int j = 0; j < numSamples; ++j)
    {
        float e = 1.0f;
        if (length > 0.0)
        {
            const double left = length - elapsed;
            e = (float) clampUnit (left / endFadeSeconds);
            if (left <= endFadeSeconds && running)
                status.store (2);
        }

        if (stopFade >= 0.0)
        {
            e = std::min (e, (float) clampUnit (stopFade / stopFadeSeconds));
            stopFade -= dt;
        }

        float g = 0.0f;
        if (running)
        {
            const float fadeIn = (float) std::min (elapsed / fadeInSeconds, 1.0);
            const float r = volumeRamp.getNextValue();
            g = ((e * fadeIn) * r) * masterGain;
        }

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][j] = g * std::tanh (channels[ch][j]);

        if (running)
        {
            elapsed += dt;
            if (length > 0.0 && elapsed >= length)
            {
                running = false;
                status.store (3);
                ended = true;
            }
            else if (! (stopFade == -1.0 || stopFade > 0.0))
            {
                running = false;
                status.store (0);
                ended = true;
            }
        }
    }

    if (ended)
        endPipeline();

    elapsedSeconds.store (elapsed);
}

void SerovinEngine::preparePipeline (double rate, int samplesPerBlockExpected)
{
    synth.prepare (rate, samplesPerBlockExpected);
    runtime.reset();
}

void SerovinEngine::startPipeline()
{
    impactRemaining = 0.0;
    synth.reset();
    runtime.reset();
}

void SerovinEngine::endPipeline()
{
    synth.reset();
    runtime.reset();
}

void SerovinEngine::renderPipeline (juce::AudioBuffer<float>& buffer)
{
    const auto choice = soundChoice (sound.load());
    const auto settings = sessionSettings (choice.transpose);

    if (runtime.configure (settings))
    {
        runtime.reset();
        impactRemaining = 0.0;
    }

    const float reverbAmount = clampUnit (reverb.load());
    const float delayAmount = clampUnit (delay.load());
    synth.controls (choice.waveform, 0, choice.cutoffHz, 0.7071f, 0.65f, reverbAmount, 0.85f, 0.65f, 0.8f,
                    choice.delayMs, 0.35f, delayAmount);

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    float* const* channels = buffer.getArrayOfWritePointers();
    const double dt = 1.0 / sampleRate;

    for (int i = 0; i < numSamples; ++i)
    {
        if (runtime.step (dt, settings, false, false))
        {
            note = runtime.impactNote;
            impactLength = impactRemaining = runtime.impactDecay;
            if (impactObserver != nullptr)
                impactObserver (i, note, impactLength, impactObserverContext);
        }

        const double level = impactRemaining > 0.0 ? std::min (impactRemaining / std::max (impactLength, 0.002), 1.0) : 0.0;
        const float x = synth.sample (note, (float) level);
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] = x;
        impactRemaining = std::max (impactRemaining - dt, 0.0);
    }

    synth.finish (buffer);
}
