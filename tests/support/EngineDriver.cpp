/*
 * Renders an engine's output in blocks into one reused buffer, counting the samples so that run
 * and capture can work in seconds.
 */
#include "support/EngineDriver.h"

namespace testing_support
{
EngineDriver::EngineDriver (SerovinEngine& engineToDrive, double sampleRate, int blockSize, int channels)
    : engine (engineToDrive), rate (sampleRate), size (blockSize), buffer (channels, blockSize)
{
    engine.prepareToPlay (blockSize, sampleRate);
}

const juce::AudioBuffer<float>& EngineDriver::block()
{
    return block (size);
}

const juce::AudioBuffer<float>& EngineDriver::block (int numSamples)
{
    // The buffer grows but does not shrink, so after a larger block only the first numSamples
    // samples of the result are new; the rest hold the filler.
    if (numSamples > buffer.getNumSamples())
        buffer.setSize (buffer.getNumChannels(), numSamples);

    // Fill with garbage first: the engine must write every sample it is handed.
    buffer.clear();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.25f);

    juce::AudioSourceChannelInfo info (&buffer, 0, numSamples);
    engine.getNextAudioBlock (info);
    rendered += numSamples;
    return buffer;
}

void EngineDriver::run (double seconds,
                        const std::function<void (const juce::AudioBuffer<float>&, long long)>& onBlock)
{
    // Counted from what is already rendered, so calls follow on from each other. One second at 48
    // kHz in blocks of 512 takes 94 blocks, 48128 samples.
    const long long target = rendered + (long long) std::ceil (seconds * rate);
    while (rendered < target)
    {
        // Taken before block(), which moves rendered on.
        const long long first = rendered;
        const auto& out = block();
        if (onBlock)
            onBlock (out, first);
    }
}

std::vector<float> EngineDriver::capture (double seconds, int channel)
{
    std::vector<float> samples;
    // One extra block of room covers the overshoot of the last whole block.
    samples.reserve ((size_t) (seconds * rate) + (size_t) size);
    run (seconds, [&] (const juce::AudioBuffer<float>& out, long long) {
        const float* data = out.getReadPointer (channel);
        samples.insert (samples.end(), data, data + size);
    });
    return samples;
}
} // namespace testing_support
