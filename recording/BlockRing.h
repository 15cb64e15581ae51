#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

// Finished blocks handed from one thread to one other through a ring of buffers made up
// front. A block passes without a lock or an allocation: the producer fills the slot after
// the last one it pushed and publishes it by raising its count; the consumer reads the
// oldest and frees it by raising its own. A side that finds the ring full (the producer) or
// empty (the consumer) sleeps on a futex until the other has freed or filled half of it, so
// that the two wake each other once per half ring rather than once per block.
class BlockRing
{
public:
    BlockRing (int channels, int blockSize, int slots);

    // The producer's side: the slot to fill, once one is free; then push it with its length.
    juce::AudioBuffer<float>& slotToFill() noexcept;
    void push (int numSamples) noexcept;
    // No more blocks: the consumer takes those still in the ring and then finds none, or
    // with dropRest finds none at once.
    void close (bool dropRest = false) noexcept;

    // The consumer's side: the oldest block and its length, once there is one; null when the
    // ring is closed and empty. pop frees it.
    const juce::AudioBuffer<float>* oldest (int& numSamples) noexcept;
    void pop() noexcept;

private:
    // One side's sleep: the word it waits on, which the other side rings, and whether it
    // sleeps.
    struct Sleeper
    {
        std::atomic<uint32_t> bell { 0 };
        std::atomic<bool> asleep { false };
    };

    template <typename Ready>
    static void sleepUntil (Sleeper& sleeper, Ready ready) noexcept;
    static void wake (Sleeper& sleeper) noexcept;

    uint64_t filled() const noexcept { return pushed.load() - popped.load(); }

    std::vector<juce::AudioBuffer<float>> buffers;
    std::vector<int> lengths;
    const uint64_t size, half;
    std::atomic<uint64_t> pushed { 0 }, popped { 0 };
    std::atomic<bool> closed { false }, dropped { false };
    Sleeper producer, consumer;

    JUCE_DECLARE_NON_COPYABLE (BlockRing)
};
