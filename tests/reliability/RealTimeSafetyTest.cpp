#include "RealTimeProbe.h"
#include "Scenario.h"

#include "audio/DeviceWatchdog.h"
#include "audio/OutputHost.h"
#include "recording/BlockRing.h"
#include "recording/RecordingWriter.h"
#include "support/FakeOutputDevice.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// How much audio the matrix plays in all; the regular suite plays a few minutes of it,
// `--hours 10` the full run.
double audioSeconds = 6.0 * 60.0;
// hardware_concurrency may return 0 when the number is unknown, hence the lower bound: 0 gives 1
// worker, 16 gives 4. The --jobs option may go beyond 4.
unsigned jobs = std::max (1u, std::min (4u, std::thread::hardware_concurrency()));

// Returns the figures in the order of the scenarios, whichever worker played each one. The calling
// thread plays nothing itself and only waits.
std::vector<ScenarioFigures> playAll (const std::vector<Scenario>& scenarios)
{
    // Sized before a worker starts, so each worker writes to elements of its own and the vector
    // never moves under the others.
    std::vector<ScenarioFigures> figures (scenarios.size());
    std::atomic<size_t> nextIndex { 0 };
    std::vector<std::thread> workers;
    // No more threads than scenarios; an empty list starts none and returns an empty vector.
    for (unsigned w = 0; w < std::min<size_t> (jobs, scenarios.size()); ++w)
        workers.emplace_back ([&] {
            // fetch_add hands out each index once. With 3 scenarios and 2 workers the counter
            // gives out 0, 1 and 2, and the 3 and 4 that follow end the two loops.
            for (size_t i; (i = nextIndex.fetch_add (1)) < scenarios.size();)
                figures[i] = playScenario (scenarios[i]);
        });
    // The joins also make the workers' plain writes to the figures visible to this thread.
    for (auto& w : workers)
        w.join();
    return figures;
}

// Uses EXPECT rather than ASSERT, so a failure shows all five counters and still reaches the list
// of events.
void expectNothingCounted (const rt_probe::Counts& c)
{
    EXPECT_EQ (c.news, 0);
    EXPECT_EQ (c.deletes, 0);
    EXPECT_EQ (c.mallocs, 0);
    EXPECT_EQ (c.frees, 0);
    EXPECT_EQ (c.locks, 0);
    if (c.total() != 0)
        rt_probe::printFirstEvents (stderr);
}

// ---- the counter itself --------------------------------------------------------------

// Where the faults below leave their results, so the compiler cannot drop them.
std::atomic<void*> sink;
std::atomic<int> lockSink;

using Count = long long rt_probe::Counts::*;

// One deliberate fault and the counters that must notice it. Pointers to members let a single loop
// check whichever counter a row names.
struct Fault
{
    const char* name;
    void (*commit)();
    Count expected;
    // Null for the lock rows, which have one counter to check; the memory rows name the releasing
    // counter here.
    Count alsoExpected;
};

// Hands the pointer back so that it can wrap an allocation inside the delete or free that releases
// it. Relaxed order is enough, since the stored pointer is never followed.
void* keep (void* p) { sink.store (p, std::memory_order_relaxed); return p; }

// The lambdas capture nothing, which lets them convert to the plain function pointer in Fault. The
// memory rows release what they take within the same call, so both counters rise together. The
// locks are static: every call locks the same object instead of building a new one.
const Fault faults[] = {
    { "new/delete", [] { delete (int*) keep (new int (1)); }, &rt_probe::Counts::news, &rt_probe::Counts::deletes },
    { "new[]", [] { delete[] (float*) keep (new float[64]); }, &rt_probe::Counts::news, &rt_probe::Counts::deletes },
    { "aligned new", [] { struct alignas (64) Wide { float v[16]; }; delete (Wide*) keep (new Wide()); }, &rt_probe::Counts::news, &rt_probe::Counts::deletes },
    { "nothrow new", [] { delete (double*) keep (new (std::nothrow) double (2.0)); }, &rt_probe::Counts::news, &rt_probe::Counts::deletes },
    { "malloc/free", [] { std::free (keep (std::malloc (32))); }, &rt_probe::Counts::mallocs, &rt_probe::Counts::frees },
    { "calloc", [] { std::free (keep (std::calloc (4, 8))); }, &rt_probe::Counts::mallocs, &rt_probe::Counts::frees },
    { "realloc", [] { std::free (keep (std::realloc (std::malloc (8), 64))); }, &rt_probe::Counts::mallocs, &rt_probe::Counts::frees },
    { "std::vector growth", [] { std::vector<int> v; v.push_back (1); keep (v.data()); }, &rt_probe::Counts::news, &rt_probe::Counts::deletes },
    { "juce::String", [] { juce::String s ("grain "); s << 42; keep ((void*) s.toRawUTF8()); }, &rt_probe::Counts::news, &rt_probe::Counts::deletes },
    { "std::mutex", [] { static std::mutex m; std::lock_guard<std::mutex> g (m); lockSink = 1; }, &rt_probe::Counts::locks, nullptr },
    { "juce::CriticalSection", [] { static juce::CriticalSection cs; const juce::ScopedLock g (cs); lockSink = 2; }, &rt_probe::Counts::locks, nullptr },
    { "try_lock", [] { static std::mutex m; if (m.try_lock()) m.unlock(); lockSink = 3; }, &rt_probe::Counts::locks, nullptr },
};

// Stands in for the sound pipeline: it leaves the block untouched and commits the fault passed as
// context.
void commitFault (juce::AudioBuffer<float>&, void* context)
{
    // Gives back the const that the test had to cast away to fit the void pointer; the table is
    // not written to.
    static_cast<const Fault*> (context)->commit();
}

TEST (RealTimeProbe, CountsEveryKindOfFaultMadeInsideProcess)
{
    for (const auto& fault : faults)
    {
        // Reset for each fault, or the counts of an earlier row could satisfy a later one.
        rt_probe::resetCounts();
        Scenario s;
        s.sampleRate = 48000.0;
        s.blockSize = 64;
        s.seconds = 0.1;
        // Starts the session at once and keeps random actions out, so no stop or restart
        // interrupts the faults.
        s.timedToEnd = true;
        s.signal = &commitFault;
        // The context points into the static table, which outlives the scenario.
        s.signalContext = const_cast<Fault*> (&fault);
        const auto figures = playScenario (s);
        const auto c = rt_probe::counts();
        // The fault runs once per block of the running session.
        EXPECT_GE (c.*fault.expected, figures.blocks - 1) << fault.name;
        if (fault.alsoExpected != nullptr)
        {
            EXPECT_GE (c.*fault.alsoExpected, figures.blocks - 1) << fault.name;
        }
        // 0.1 s at 48000 Hz is 4800 samples, or 75 blocks of 64. Without this check a run of
        // almost no blocks would pass the two lower bounds above.
        EXPECT_GT (figures.blocks, 70) << fault.name;
    }
}

// Runs allocating threads that are not armed beside an armed thread that does nothing forbidden,
// and expects zeros; then one armed fault must count exactly once.
TEST (RealTimeProbe, CountsOnlyArmedThreads)
{
    rt_probe::resetCounts();
    std::atomic<bool> stop { false };
    // Allocates for as long as the armed thread plays, so a counter that ignored which thread was
    // calling would show it.
    std::thread other ([&] {
        while (! stop.load())
        {
            std::vector<int> v (100);
            keep (v.data());
            std::this_thread::yield();
        }
    });

    std::thread unarmed ([] { delete (int*) keep (new int (3)); });
    unarmed.join();

    // The engine's own sound is left out: this is about the counter, not the pipeline.
    Scenario clean;
    clean.seconds = 2.0;
    clean.seed = 7;
    // Scaling the block in place needs neither memory nor a lock, so whatever is counted here
    // would come from elsewhere.
    clean.signal = [] (juce::AudioBuffer<float>& block, void*) { block.applyGain (0.5f); };
    std::thread audio ([&] { playScenario (clean); });
    audio.join();

    // Arming must end with the disarm and not last for the life of the thread.
    std::thread armedThenDisarmed ([] {
        rt_probe::armThisThread();
        rt_probe::disarmThisThread();
        delete (int*) keep (new int (4));
    });
    armedThenDisarmed.join();

    // The allocating thread has to be told to stop before the join, which would otherwise wait
    // forever.
    stop = true;
    other.join();
    expectNothingCounted (rt_probe::counts());

    // The counts are not reset here: the zeros just checked are the starting point for the exact 1
    // expected below. The thread disarms before its function returns, so its own teardown stays
    // out of the count.
    std::thread armed ([] {
        rt_probe::armThisThread();
        delete (int*) keep (new int (5));
        rt_probe::disarmThisThread();
    });
    armed.join();
    EXPECT_EQ (rt_probe::counts().news, 1);
    EXPECT_EQ (rt_probe::counts().deletes, 1);
}

// ---- the engine ------------------------------------------------------------------------

TEST (RealTimeSafety, SessionMatrixAllocatesAndLocksNothingOnTheAudioThread)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const int blocks[] = { 1, 16, 64, 512, 4096 };

    // One one-minute session per sound played to its end (end fade and completion), then
    // the matrix shares the rest.
    std::vector<Scenario> scenarios;
    // Two seconds more than the one-minute session, so that its end falls inside the run.
    const double timedSeconds = 62.0;
    for (int sound = 0; sound < 3; ++sound)
    {
        Scenario s;
        s.sampleRate = rates[sound];
        // Pairs each sound with a rate and a block size of its own: 16 at 44100 Hz, 64 at 48000 Hz
        // and 512 at 96000 Hz.
        s.blockSize = blocks[1 + sound];
        s.sound = sound;
        s.seconds = timedSeconds;
        s.timedToEnd = true;
        scenarios.push_back (s);
    }

    const int cases = 3 * 5 * 3;
    // With the default 360 s, the three timed sessions take 186 s and the other 174 s give 45
    // cases about 3.9 s each. A total below 231 s is raised to that by the floor of one second per
    // case.
    const double perCase = std::max (1.0, (audioSeconds - 3 * timedSeconds) / cases);
    uint32_t seed = 1;
    for (double rate : rates)
        for (int block : blocks)
            for (int sound = 0; sound < 3; ++sound)
            {
                Scenario s;
                s.sampleRate = rate;
                s.blockSize = block;
                s.sound = sound;
                s.seconds = perCase;
                // The multiplier is odd, so the wrapping product stays different for each case and
                // does not become 0.
                s.seed = seed++ * 2654435761u;
                scenarios.push_back (s);
            }

    // Reset before the workers start and read after playAll has joined them, so the counts cover
    // all scenarios together.
    rt_probe::resetCounts();
    const auto started = std::chrono::steady_clock::now();
    const auto figures = playAll (scenarios);
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    const auto c = rt_probe::counts();

    ScenarioFigures all;
    double seconds = 0.0, playingSeconds = 0.0;
    for (size_t i = 0; i < scenarios.size(); ++i)
    {
        all.add (figures[i]);
        // Each case is divided by its own rate: 96000 samples last 1 s at 96000 Hz but 2 s at
        // 48000 Hz, so the summed samples alone give no duration.
        seconds += (double) figures[i].samples / scenarios[i].sampleRate;
        playingSeconds += (double) figures[i].playingSamples / scenarios[i].sampleRate;
        // A case that stayed silent would count nothing and prove nothing.
        EXPECT_GT (figures[i].playingSamples, 0) << "case " << i << " never played";
        if (scenarios[i].timedToEnd)
        {
            EXPECT_EQ (figures[i].completions, 1) << "timed session " << i;
        }
    }

    std::printf ("real-time safety: %.3f h of audio (%.3f h playing) in %lld blocks over %zu cases, %.1f s wall, %u jobs\n"
                 "  actions: %d starts, %d stops, %d sound, %d amount, %d length changes, %d short blocks, %d restarts, %d completions\n"
                 "  counted on the audio threads: %lld new, %lld delete, %lld malloc, %lld free, %lld locks\n",
                 seconds / 3600.0, playingSeconds / 3600.0, all.blocks, scenarios.size(), wall, jobs,
                 all.starts, all.stops, all.soundChanges, all.amountChanges, all.lengthChanges, all.shortBlocks,
                 all.restarts, all.completions, c.news, c.deletes, c.mallocs, c.frees, c.locks);
    // Runs are rounded up to whole samples, so the small slack is for rounding in the sums.
    EXPECT_GE (seconds, audioSeconds * 0.999);
    expectNothingCounted (c);
}

// ---- the watchdog between the device and the engine ----------------------------------------

// Counts the blocks that reach it, as the engine's player would take them.
class BlockCounter : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        // Leaves the output alone and takes no lock, so it adds nothing to the counts of the armed
        // thread that calls it.
        blocks.fetch_add (1, std::memory_order_relaxed);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<long long> blocks { 0 };
};

// The watchdog passes blocks on at the pace of the wall clock and holds back a device that
// races; neither may allocate or lock on the device's thread.
TEST (RealTimeSafety, TheWatchdogAllocatesAndLocksNothingOnTheAudioThread)
{
    // Declared first, so JUCE is running before the host and the watchdog are built and shuts down
    // after they are gone.
    juce::ScopedJuceInitialiser_GUI gui;
    OutputHost host;
    BlockCounter engine;
    DeviceWatchdog watchdog (host, engine);
    testing_support::FakeOutputDevice device;
    juce::AudioIODeviceCallback& callback = watchdog;
    callback.audioDeviceAboutToStart (&device);

    // Allocated before the audio thread arms itself.
    juce::AudioBuffer<float> out (2, testing_support::FakeOutputDevice::blockSize);
    const int n = out.getNumSamples();
    const double blockSeconds = n / testing_support::FakeOutputDevice::rate;
    long long paced = 0, raced = 0;
    rt_probe::resetCounts();
    std::thread audio ([&] {
        rt_probe::armThisThread();
        // A second at the pace of a sound card, then a second as fast as blocks can go.
        auto due = std::chrono::steady_clock::now();
        for (double t = 0.0; t < 1.0; t += blockSeconds)
        {
            callback.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, n, {});
            // The deadline moves on from the previous deadline and not from the time of waking, so
            // late wake-ups do not add up and slow the pace.
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (blockSeconds));
            std::this_thread::sleep_until (due);
        }
        paced = engine.blocks.load();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (1);
        // No sleep here: blocks come as fast as the loop can call, each standing for a full block
        // of sound.
        while (std::chrono::steady_clock::now() < until)
            callback.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, n, {});
        raced = engine.blocks.load() - paced;
        rt_probe::disarmThisThread();
    });
    audio.join();
    callback.audioDeviceStopped();

    // One second of paced blocks was sent; the bound leaves one percent for blocks that did not
    // get through.
    EXPECT_GE (paced, (long long) (0.99 / blockSeconds)) << "blocks at the pace of the wall clock were held back";
    // Passing blocks at the pace of the wall clock would let a whole second of sound through in
    // this second, so the limit asks for more than a return to that pace.
    EXPECT_LT (raced * blockSeconds, 0.5) << "a racing device's blocks reached the engine";
    expectNothingCounted (rt_probe::counts());
}

// ---- recordings --------------------------------------------------------------------------

// A recording in whole numbers is converted block by block; nothing of that may allocate.
TEST (RealTimeSafety, IntegerRecordingsAllocateNothingPerBlock)
{
    const auto folder = juce::File::createTempFile ("rt-recordings");
    folder.createDirectory();
    const struct
    {
        const char* format;
        int bits;
    } depths[] = { { "wav", 16 }, { "wav", 24 }, { "flac", 16 }, { "flac", 24 } };

    // Noise: the encoders' largest frames from the start.
    const int block = 512;
    juce::AudioBuffer<float> audio (2, block);
    uint32_t state = 1;
    auto fill = [&] {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                audio.setSample (ch, i, 0.5f * ((float) state / 4294967296.0f * 2.0f - 1.0f));
            }
    };

    for (const auto& d : depths)
    {
        RecordingWriter writer (folder.getChildFile (juce::String ("probe.") + d.format),
                                { RecordingFormat::named (d.format), d.bits, -1.0, 48000, 2, block }, { "t", "a", "c" });
        ASSERT_TRUE (writer.isOpen()) << writer.getError();
        // The first blocks write the headers, and the encoder sizes its buffers on its first
        // frames.
        for (int i = 0; i < 64; ++i)
        {
            fill();
            ASSERT_TRUE (writer.write (audio, block));
        }

        rt_probe::resetCounts();
        rt_probe::armThisThread();
        bool written = true;
        for (int i = 0; i < 2000; ++i)
        {
            fill();
            written = writer.write (audio, i % 5 == 0 ? block - 100 : block) && written;
        }
        rt_probe::disarmThisThread();
        EXPECT_TRUE (written);
        SCOPED_TRACE (juce::String (d.format) + " " + juce::String (d.bits) + " bits");
        const auto c = rt_probe::counts();
        EXPECT_EQ (c.news + c.mallocs, 0);
        EXPECT_EQ (c.deletes + c.frees, 0);
        if (c.total() != 0)
            rt_probe::printFirstEvents (stderr);
        EXPECT_TRUE (writer.finish()) << writer.getError();
    }
    folder.deleteRecursively();
}

// A compressed recording's blocks go from the render's thread to the encoder's through a
// ring: on neither side may that allocate or lock, also when a side finds the ring full or
// empty and sleeps until the other has caught up.
TEST (RealTimeSafety, BlocksPassToTheEncoderThreadWithoutAllocatingOrLocking)
{
    const int block = 512, blocks = 3000;
    BlockRing ring (2, block, 8);
    // In turns each side pauses, so that the other one waits.
    auto pause = [] (int i, int side) {
        if ((i / 200) % 2 == side && i % 2 == 0)
        {
            const timespec brief { 0, 50000 };
            nanosleep (&brief, nullptr);
        }
    };
    rt_probe::resetCounts();
    int received = 0;
    std::thread encoder ([&] {
        rt_probe::armThisThread();
        int numSamples = 0;
        while (const auto* audio = ring.oldest (numSamples))
        {
            if (audio->getSample (1, numSamples - 1) == (float) received)
                ++received;
            ring.pop();
            pause (received, 0);
        }
        rt_probe::disarmThisThread();
    });
    rt_probe::armThisThread();
    for (int b = 0; b < blocks; ++b)
    {
        auto& slot = ring.slotToFill();
        slot.setSample (1, block - 1, (float) b);
        ring.push (block);
        pause (b, 1);
    }
    ring.close();
    rt_probe::disarmThisThread();
    encoder.join();
    EXPECT_EQ (received, blocks);
    expectNothingCounted (rt_probe::counts());
}
} // namespace

// Options after the test framework's own: --hours H or --minutes M of audio in all,
// --jobs N audio threads at once.
int main (int argc, char** argv)
{
    // Removes the framework's own options from argv, so the loop below sees what is left.
    testing::InitGoogleTest (&argc, argv);
    // Takes options in pairs; the bound keeps argv[i + 1] inside the array.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        // Text that is not a number reads as 0, which leaves the matrix at its floor of one second
        // per case; for --jobs it gives 1.
        if (std::strcmp (argv[i], "--hours") == 0)
            audioSeconds = std::atof (argv[i + 1]) * 3600.0;
        else if (std::strcmp (argv[i], "--minutes") == 0)
            audioSeconds = std::atof (argv[i + 1]) * 60.0;
        else if (std::strcmp (argv[i], "--jobs") == 0)
            jobs = (unsigned) std::max (1, std::atoi (argv[i + 1]));
        else
        {
            std::fprintf (stderr, "unknown option %s (use --hours H, --minutes M, --jobs N)\n", argv[i]);
            return 2;
        }
    }
    // An odd number of arguments means that the last option stands alone, which the loop above
    // skipped.
    if ((argc - 1) % 2 != 0)
    {
        std::fprintf (stderr, "option %s needs a value\n", argv[argc - 1]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
