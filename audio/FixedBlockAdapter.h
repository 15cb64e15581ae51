#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Gives a sound server whatever number of frames it asks for while the engine renders only
// blocks of the one size it was prepared with. The rest of the last block waits here for the
// next request: at most one block of latency, and no allocation after prepare.
class FixedBlockAdapter
{
public:
    // Allocates; then read never does.
    void prepare (int numChannels, int blockSize);

    // Forgets the frames still waiting, as a device does when it starts afresh.
    void reset() noexcept { waiting = 0; }

    // Fills numFrames frames of each of the prepared channels of `destinations`, calling
    // render (channels, blockSize) for each new block it needs, with the block's channels to fill.
    template <typename Render>
    void read (float* const* destinations, int numFrames, Render&& render)
    {
        const int size = block.getNumSamples();
        const int channels = block.getNumChannels();
        int done = 0;
        while (done < numFrames)
        {
            if (waiting == 0)
            {
                render (block.getArrayOfWritePointers(), size);
                waiting = size;
            }
            const int take = juce::jmin (waiting, numFrames - done);
            const int from = size - waiting;
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::copy (destinations[ch] + done, block.getReadPointer (ch, from), take);
            waiting -= take;
            done += take;
        }
    }

private:
    juce::AudioBuffer<float> block;
    int waiting = 0;
};
