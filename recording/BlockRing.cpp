#include "recording/BlockRing.h"

#include "platform/WordWait.h"

namespace
{
static_assert (sizeof (std::atomic<uint32_t>) == sizeof (uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
               "a futex or WaitOnAddress waits on a plain 32-bit word");

uint32_t* word (std::atomic<uint32_t>& bell) noexcept
{
    return reinterpret_cast<uint32_t*> (&bell);
}
} // namespace

BlockRing::BlockRing (int channels, int blockSize, int slotCount)
    : lengths ((size_t) slotCount), size ((uint64_t) slotCount), half ((uint64_t) std::max (1, slotCount / 2))
{
    buffers.reserve ((size_t) slotCount);
    for (int i = 0; i < slotCount; ++i)
        buffers.emplace_back (channels, blockSize);
}

template <typename Ready>
void BlockRing::sleepUntil (Sleeper& sleeper, Ready ready) noexcept
{
    const uint32_t rung = sleeper.bell.load();
    sleeper.asleep.store (true);
    // Looked at once more after saying so: the other side has either changed what this one
    // waits for before this look, or sees it asleep afterwards and rings. A ring between
    // the two changes the bell, and the futex then does not wait at all.
    if (! ready())
        WordWait::waitWhileEqual (word (sleeper.bell), rung);
    sleeper.asleep.store (false);
}

void BlockRing::wake (Sleeper& sleeper) noexcept
{
    if (sleeper.asleep.load() && sleeper.asleep.exchange (false))
    {
        sleeper.bell.fetch_add (1);
        WordWait::wakeOne (word (sleeper.bell));
    }
}

juce::AudioBuffer<float>& BlockRing::slotToFill() noexcept
{
    while (filled() == size)
        sleepUntil (producer, [this] { return filled() <= size - half; });
    return buffers[(size_t) (pushed.load() % size)];
}

void BlockRing::push (int numSamples) noexcept
{
    lengths[(size_t) (pushed.load() % size)] = numSamples;
    pushed.fetch_add (1);
    if (filled() >= half)
        wake (consumer);
}

void BlockRing::close (bool dropRest) noexcept
{
    if (dropRest)
        dropped.store (true);
    closed.store (true);
    wake (consumer);
}

const juce::AudioBuffer<float>* BlockRing::oldest (int& numSamples) noexcept
{
    for (;;)
    {
        if (dropped.load())
            return nullptr;
        // Closed is read first: every push came before the close, so a ring found closed and
        // then empty stays empty.
        const bool last = closed.load();
        if (filled() > 0)
        {
            const auto i = (size_t) (popped.load() % size);
            numSamples = lengths[i];
            return &buffers[i];
        }
        if (last)
            return nullptr;
        sleepUntil (consumer, [this] { return filled() >= half || closed.load(); });
    }
}

void BlockRing::pop() noexcept
{
    popped.fetch_add (1);
    if (filled() <= size - half)
        wake (producer);
}
