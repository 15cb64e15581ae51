#include "engine/SerovinEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double fadeInSeconds = 5.0;
constexpr double endFadeSeconds = 12.0;
constexpr double stopFadeSeconds = 3.0;
constexpr float masterGain = 0.55f;

template <typename T>
T clampUnit (T v) noexcept
{
    if (v > T (1)) v = T (1);
    if (v < T (0)) v = T (0);
    return v;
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

void SerovinEngine::preparePipeline (double, int) {}
void SerovinEngine::startPipeline() {}
void SerovinEngine::renderPipeline (juce::AudioBuffer<float>&) {}
void SerovinEngine::endPipeline() {}
