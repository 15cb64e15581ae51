/*
 * Renders a session block by block: a simulation decides when notes strike, the synth voices them,
 * and `process` shapes the result with a soft clip, fades and volume. Settings and one command are
 * read at the block's pace, and status and elapsed time are stored for others to read.
 * `prepareToPlay` has to come first, since it supplies the sample rate that all timing is counted
 * in. A start resets the pipeline, and so does the end of a session.
 */
#include "engine/SerovinEngine.h"

#include "engine/SessionSound.h"
#include "synth/ExactTanh.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename T>
T clampUnit (T v) noexcept
{
    if (v > T (1)) v = T (1);
    if (v < T (0)) v = T (0);
    return v;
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
    status.store (Status::idle);
    elapsedSeconds.store (0.0);
    // Volume changes glide over 0.05 s. The ramp is then set to the present volume, so playback
    // does not begin with a glide from an older one.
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

    // The exchange leaves `none` behind, so a command is carried out in one block only.
    const int32_t cmd = command.exchange (Command::none);
    if (cmd == Command::stop)
    {
        if (running)
        {
            // `stopFade` holds the seconds left to fade, and a negative value means no stop was
            // asked for. A second stop keeps the shorter time, so it cannot lengthen a fade under
            // way.
            stopFade = stopFade < 0.0 ? stopFadeSeconds : std::min (stopFade, stopFadeSeconds);
            status.store (Status::fading);
        }
    }
    else if (cmd == Command::start)
    {
        // A start while running begins the session again from zero and cancels a stop fade.
        running = true;
        elapsed = 0.0;
        stopFade = -1.0;
        startPipeline();
        status.store (Status::playing);
    }

    // The buffer is already silent here, and `elapsedSeconds` keeps the time at which the last
    // session ended.
    if (! running)
        return;

    // The test signal replaces only the pipeline; clip, fades and volume still apply to it.
    if (testSignal != nullptr)
        testSignal (buffer, testSignalContext);
    else
        renderPipeline (buffer);

    volumeRamp.setTargetValue (clampUnit (volume.load()));

    const int32_t lengthMinutes = minutes.load();
    const double dt = 1.0 / sampleRate;
    // Zero or negative minutes give length 0, which means no end: the session plays until it is
    // stopped.
    const double length = std::max (lengthMinutes, 0) * 60.0;
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    float* const* channels = buffer.getArrayOfWritePointers();
    bool ended = false;

    // The soft clip acts on the signal alone, before the gain: the whole block at once.
    for (int ch = 0; ch < numChannels; ++ch)
        tessel::ExactTanh::tanh (channels[ch], channels[ch], numSamples);

    for (int j = 0; j < numSamples; ++j)
    {
        float e = 1.0f;
        if (length > 0.0)
        {
            const double left = length - elapsed;
            // Full level until `endFadeSeconds` remain, then a straight fall to zero: with half of
            // that time left, `e` is 0.5.
            e = (float) clampUnit (left / endFadeSeconds);
            // Without the check of `running`, the silent samples after the end would overwrite
            // `complete` with `fading`.
            if (left <= endFadeSeconds && running)
                status.store (Status::fading);
        }

        if (stopFade >= 0.0)
        {
            // The lower of the two fades wins, so a stop during the end fade never makes the sound
            // louder.
            e = std::min (e, (float) clampUnit (stopFade / stopFadeSeconds));
            stopFade -= dt;
        }

        // Stays zero once the session has ended, which silences the rest of a block that was
        // rendered in full.
        float g = 0.0f;
        if (running)
        {
            const float fadeIn = (float) std::min (elapsed / fadeInSeconds, 1.0);
            const float r = volumeRamp.getNextValue();
            g = ((e * fadeIn) * r) * masterGain;
        }

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][j] = g * channels[ch][j];

        if (running)
        {
            elapsed += dt;
            if (length > 0.0 && elapsed >= length)
            {
                running = false;
                status.store (Status::complete);
                ended = true;
            }
            else if (! (stopFade == -1.0 || stopFade > 0.0))
            {
                // The stop fade has run out. The length is tested first, so a session reaching
                // both ends on one sample counts as complete.
                running = false;
                status.store (Status::idle);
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
    const auto& chosen = sessionSound (sound.load());
    const auto settings = sessionSettings (chosen.transpose);

    if (runtime.configure (settings))
    {
        // When `configure` returns true, the simulation starts over and the level of the sounding
        // note drops to zero.
        runtime.reset();
        impactRemaining = 0.0;
    }

    const float reverbAmount = clampUnit (reverb.load());
    const float delayAmount = clampUnit (delay.load());
    synth.controls (chosen.controls (reverbAmount, delayAmount));

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    float* const* channels = buffer.getArrayOfWritePointers();
    const double dt = 1.0 / sampleRate;

    // The simulation never hears the voice: it runs a stretch ahead, and the voice renders the
    // stretch's notes and loudness targets at once.
    int notes[tessel::Synth::stretch];
    float levels[tessel::Synth::stretch];
    float voice[tessel::Synth::stretch];
    for (int start = 0; start < numSamples; start += tessel::Synth::stretch)
    {
        // The last stretch may be shorter: were a stretch 64 samples, a block of 150 would go as
        // 64, 64 and 22.
        const int count = std::min (tessel::Synth::stretch, numSamples - start);
        for (int i = 0; i < count; ++i)
        {
            if (runtime.step (dt, settings, false, false))
            {
                // `note` keeps its value until the next impact, across blocks too, so the fading
                // tail stays on its pitch.
                note = runtime.impactNote;
                impactLength = impactRemaining = runtime.impactDecay;
                if (impactObserver != nullptr)
                    impactObserver (start + i, note, impactLength, impactObserverContext);
            }

            // The level falls in a straight line from the impact to zero over its decay. The
            // divisor is at least 0.002 s, which avoids a division by zero and starts very short
            // impacts lower: a decay of 0.001 s begins at 0.5.
            const double level = impactRemaining > 0.0 ? std::min (impactRemaining / std::max (impactLength, 0.002), 1.0) : 0.0;
            notes[i] = note;
            levels[i] = (float) level;
            impactRemaining = std::max (impactRemaining - dt, 0.0);
        }
        synth.render (notes, levels, voice, count);
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (voice, voice + count, channels[ch] + start);
    }

    // Runs once on the whole block, after every stretch has been copied to all channels.
    synth.finish (buffer);
}
