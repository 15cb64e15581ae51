#include "recording/WriterThread.h"

#include "recording/RecordingWriter.h"

#include <pthread.h>

#include <system_error>

namespace
{
// A third of a second at 48 kHz in blocks of 512 (256 KB in stereo): room for the encoder's
// uneven pace and few wake-ups; at least four blocks of any size, at most 2 MB.
int slotsFor (int maxBlock)
{
    return juce::jlimit (4, 256, 16384 / std::max (1, maxBlock));
}
} // namespace

WriterThread::WriterThread (RecordingWriter& w) : writer (w) {}

WriterThread::~WriterThread()
{
    cancel();
}

void WriterThread::start (int channels, int maxBlock)
{
    ring.emplace (channels, maxBlock, slotsFor (maxBlock));
    try
    {
        thread = std::thread ([this] { run(); });
    }
    catch (const std::system_error&)
    {
        ring.reset();
    }
}

void WriterThread::run() noexcept
{
    pthread_setname_np (pthread_self(), "encoder");
    int numSamples = 0;
    while (const auto* block = ring->oldest (numSamples))
    {
        // After a failure the rest is let through unwritten, so that the producer never
        // waits for room that does not come.
        if (! failed.load() && ! writer.write (*block, numSamples))
            failed.store (true);
        ring->pop();
    }
}

bool WriterThread::write (const juce::AudioBuffer<float>& block, int numSamples) noexcept
{
    if (! thread.joinable())
        return writer.write (block, numSamples);
    if (failed.load())
        return false;
    auto& slot = ring->slotToFill();
    for (int ch = 0; ch < slot.getNumChannels(); ++ch)
        slot.copyFrom (ch, 0, block, ch, 0, numSamples);
    ring->push (numSamples);
    return true;
}

bool WriterThread::finish() noexcept
{
    if (thread.joinable())
    {
        ring->close();
        thread.join();
    }
    return ! failed.load();
}

void WriterThread::cancel() noexcept
{
    if (! thread.joinable())
        return;
    ring->close (true);
    thread.join();
}
