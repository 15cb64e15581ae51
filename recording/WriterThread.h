#pragma once

#include "recording/BlockRing.h"

#include <atomic>
#include <optional>
#include <thread>

class RecordingWriter;

// Writes a recording on a thread of its own, so that the encoder works on the blocks
// already made while the session makes the next ones. Until it is started, or when no
// thread could be started, every block is written on the caller's thread as it is given.
class WriterThread
{
public:
    explicit WriterThread (RecordingWriter& writer);
    ~WriterThread(); // as cancel()

    // Without a thread to be had (the system has none left), the blocks are written as before.
    void start (int channels, int maxBlock);

    // False once a block could not be written; on the thread, that shows a few blocks later.
    bool write (const juce::AudioBuffer<float>& block, int numSamples) noexcept;

    // Waits until every block given is written and the thread has ended; false when any
    // could not be.
    bool finish() noexcept;
    // Ends the thread without writing the blocks it has not written yet.
    void cancel() noexcept;

private:
    void run() noexcept;

    RecordingWriter& writer;
    std::optional<BlockRing> ring;
    std::thread thread;
    std::atomic<bool> failed { false };

    JUCE_DECLARE_NON_COPYABLE (WriterThread)
};
