// The long check of ExactMath against the C library it follows (glibc 2.36), for
// scripts/exact-math.sh: every call the program makes in whole sessions, billions of random
// arguments, every note step, and the emulated fused multiply-add. Prints what it compared and
// how many differ; exits 1 if any does.
#include "sim/ExactMath.h"
#include "support/EngineDriver.h"
#include "support/MathSamples.h"

#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using tessel::ExactMath;
using testing_support::bitsOfDouble;
using testing_support::doubleOfBits;
using testing_support::MathFunction;
using testing_support::splitMix;

namespace
{
enum Call
{
    sinCall,
    cosCall,
    tanCall,
    expCall,
    twoToTheCall,
    callKinds
};

const char* const callNames[callKinds] = { "sin", "cos", "tan", "exp", "pow (2, y)" };

struct Counts
{
    uint64_t calls[callKinds] {};
    uint64_t differing[callKinds] {};
    double smallest[callKinds];
    double largest[callKinds];
    std::vector<std::string> examples;

    Counts()
    {
        std::fill (std::begin (smallest), std::end (smallest), HUGE_VAL);
        std::fill (std::begin (largest), std::end (largest), -HUGE_VAL);
    }

    void add (Call c, double argument, double ours, double library)
    {
        ++calls[c];
        smallest[c] = std::min (smallest[c], argument);
        largest[c] = std::max (largest[c], argument);
        if (bitsOfDouble (ours) == bitsOfDouble (library))
            return;
        ++differing[c];
        if (examples.size() < 20)
        {
            char text[160];
            std::snprintf (text, sizeof text, "%s (%a) = %a, glibc %a", callNames[c], argument, ours, library);
            examples.push_back (text);
        }
    }

    void merge (const Counts& other)
    {
        for (int c = 0; c < callKinds; ++c)
        {
            calls[c] += other.calls[c];
            differing[c] += other.differing[c];
            smallest[c] = std::min (smallest[c], other.smallest[c]);
            largest[c] = std::max (largest[c], other.largest[c]);
        }
        for (const auto& e : other.examples)
            if (examples.size() < 20)
                examples.push_back (e);
    }

    uint64_t totalDiffering() const
    {
        uint64_t n = 0;
        for (const auto d : differing)
            n += d;
        return n;
    }

    void print (const char* what) const
    {
        std::printf ("%s\n", what);
        for (int c = 0; c < callKinds; ++c)
            if (calls[c] > 0)
                std::printf ("  %-10s %14llu calls, arguments %.6g to %.6g, %llu differ from glibc\n", callNames[c],
                             (unsigned long long) calls[c], smallest[c], largest[c], (unsigned long long) differing[c]);
        for (const auto& e : examples)
            std::printf ("  %s\n", e.c_str());
    }
};

thread_local Counts* probeCounts = nullptr;

double library (Call c, double x)
{
    switch (c)
    {
        case sinCall: return std::sin (x);
        case cosCall: return std::cos (x);
        case tanCall: return std::tan (x);
        case expCall: return std::exp (x);
        default: return std::pow (2.0, x);
    }
}

// Runs `work (thread, counts)` on every thread and merges what they counted.
template <class Work>
Counts onThreads (int threads, Work work)
{
    Counts total;
    std::mutex merging;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&, t] {
            Counts mine;
            work (t, mine);
            const std::lock_guard<std::mutex> lock (merging);
            total.merge (mine);
        });
    for (auto& w : workers)
        w.join();
    return total;
}

// Each sound's session from Start to its end at 10 minutes, at both rates and three block sizes,
// every call to ExactMath compared as it happens, in the audio thread's own mode.
Counts sessions (int threads)
{
    struct Session
    {
        int sound;
        double rate;
        int blockSize;
    };
    std::vector<Session> all;
    for (int sound = 0; sound < 3; ++sound)
        for (const double rate : { 44100.0, 48000.0 })
            for (const int blockSize : { 1, 256, 512 })
                all.push_back ({ sound, rate, blockSize });
    std::atomic<size_t> next { 0 };
    return onThreads (std::min (threads, (int) all.size()), [&] (int, Counts& counts) {
        probeCounts = &counts;
        for (size_t i = next++; i < all.size(); i = next++)
        {
            SerovinEngine engine;
            engine.sound = all[i].sound;
            testing_support::EngineDriver driver (engine, all[i].rate, all[i].blockSize);
            engine.command = 1;
            driver.run (600.5);
        }
        probeCounts = nullptr;
    });
}

// Random arguments: half where the program's own lie (with room), half anywhere in the
// function's ranges or within 2^20 steps of one of its edges; the second half of every
// thread's share with subnormals flushed.
double randomArgument (MathFunction f, uint64_t r)
{
    static const std::vector<testing_support::MathRange> reachable[4] = {
        { { 0x1p-30, 2e6 } }, { { 0x1p-30, 2e6 } }, { { 1e-6, 1.5707963267948966 } }, { { 1e-8, 20.0 } }
    };
    static const std::vector<double> edges[4] = { testing_support::mathEdges (MathFunction::sin),
                                                  testing_support::mathEdges (MathFunction::cos),
                                                  testing_support::mathEdges (MathFunction::tan),
                                                  testing_support::mathEdges (MathFunction::exp) };
    static const std::vector<testing_support::MathRange> ranges[4] = {
        testing_support::mathRanges (MathFunction::sin), testing_support::mathRanges (MathFunction::cos),
        testing_support::mathRanges (MathFunction::tan), testing_support::mathRanges (MathFunction::exp)
    };
    const uint64_t s = splitMix (r);
    double x;
    if (r % 8 == 7)
    {
        const auto& e = edges[(int) f];
        const double edge = e[s % e.size()];
        const auto step = (int64_t) (splitMix (s) % (1u << 21)) - (1 << 20);
        x = doubleOfBits ((uint64_t) ((int64_t) bitsOfDouble (std::abs (edge)) + step));
    }
    else
    {
        const auto& set = r % 2 == 0 ? reachable[(int) f] : ranges[(int) f];
        const auto& range = set[s % set.size()];
        const uint64_t low = bitsOfDouble (range.low);
        x = doubleOfBits (low + splitMix (s) % (bitsOfDouble (range.high) - low));
    }
    // The program's exp arguments are negative; the others come with both signs.
    const bool negative = f == MathFunction::exp && r % 2 == 0 ? true : (s >> 63) != 0;
    return negative ? -x : x;
}

Counts randomArguments (uint64_t perFunction, int threads)
{
    std::atomic<uint64_t> next { 0 };
    constexpr uint64_t chunk = 1 << 16;
    const uint64_t chunks = (perFunction + chunk - 1) / chunk;
    return onThreads (threads, [&] (int, Counts& counts) {
        const unsigned int mode = _mm_getcsr();
        const bool fma = ExactMath::hasFma();
        for (uint64_t n = next++; n < 4 * chunks; n = next++)
        {
            const auto f = (MathFunction) (n % 4);
            const bool flushed = (n / 4) % 2 == 1;
            _mm_setcsr (flushed ? mode | 0x8040 : mode);
            for (uint64_t i = 0; i < chunk; ++i)
            {
                const double x = randomArgument (f, (n / 4) * chunk + i + 0x5eed00000000ull * (uint64_t) f);
                const double expected = library ((Call) f, x);
                for (const auto* k : { &ExactMath::hardware, &ExactMath::software })
                {
                    if (k == &ExactMath::hardware && ! fma)
                        continue;
                    const auto g = f == MathFunction::sin ? k->sin : f == MathFunction::cos ? k->cos : f == MathFunction::tan ? k->tan : k->exp;
                    counts.add ((Call) f, x, g (x), expected);
                }
            }
        }
        _mm_setcsr (mode);
    });
}

// The filter's tangent, tan (pi cutoff / rate), for every float cutoff from 20 Hz to 0.45 of the
// rate (the synthesiser's limits) at the common rates, on both kernels.
Counts cutoffs (int threads)
{
    const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0 };
    std::atomic<int> next { 0 };
    return onThreads (threads, [&] (int, Counts& counts) {
        const bool fma = ExactMath::hasFma();
        for (int job = next++; job < 4 * 64; job = next++)
        {
            const double rate = rates[job / 64];
            uint32_t first, last;
            const float low = 20.0f, high = (float) (0.45 * rate);
            std::memcpy (&first, &low, sizeof first);
            std::memcpy (&last, &high, sizeof last);
            const uint32_t span = (last - first) / 64 + 1;
            const uint32_t from = first + (uint32_t) (job % 64) * span;
            for (uint32_t bits = from; bits < from + span && bits <= last; ++bits)
            {
                float cutoff;
                std::memcpy (&cutoff, &bits, sizeof cutoff);
                const double x = 3.141592653589793 * cutoff / rate;
                const double expected = std::tan (x);
                if (fma)
                    counts.add (tanCall, x, ExactMath::hardware.tan (x), expected);
                counts.add (tanCall, x, ExactMath::software.tan (x), expected);
            }
        }
    });
}

// pow (2, n / 12) for every int n from -69 up: note 0 and above.
Counts noteSteps (int threads)
{
    constexpr int64_t first = -69;
    constexpr int64_t last = 2147483647 - 69;
    constexpr int64_t chunk = 1 << 20;
    std::atomic<int64_t> next { first };
    return onThreads (threads, [&] (int, Counts& counts) {
        for (int64_t start = next.fetch_add (chunk); start <= last; start = next.fetch_add (chunk))
            for (int64_t n = start; n < start + chunk && n <= last; ++n)
            {
                const double y = (int) n / 12.0;
                counts.add (twoToTheCall, y, ExactMath::twoToThe (y), std::pow (2.0, y));
            }
    });
}

// The emulated fused multiply-add against the processor's, over products and addends of every
// relative size, cancelling ones and ones within a few ulps of a tie.
Counts fusedMultiplyAdds (uint64_t count, int threads)
{
    std::atomic<uint64_t> next { 0 };
    constexpr uint64_t chunk = 1 << 16;
    return onThreads (threads, [&] (int, Counts& counts) {
        uint64_t same = 0, differing = 0;
        for (uint64_t start = next.fetch_add (chunk); start < count; start = next.fetch_add (chunk))
            for (uint64_t i = start; i < start + chunk && i < count; ++i)
            {
                const uint64_t r = splitMix (i), q = splitMix (r), w = splitMix (q);
                const int ea = (int) (r % 1600) - 800, eb = (int) (q % 1600) - 800;
                double a = std::ldexp (doubleOfBits (0x3ff0000000000000ull | (r >> 12)), std::clamp (ea, -400, 400))
                                 * (w % 2 == 0 ? 1.0 : -1.0);
                double b = std::ldexp (doubleOfBits (0x3ff0000000000000ull | (q >> 12)), std::clamp (eb, -400, 400));
                if (w % 7 == 6)
                {
                    // a (1 + odd / 2^52) times 3 lies halfway between two doubles.
                    a = std::ldexp (doubleOfBits (0x3ff0000000000001ull | ((r >> 12) % 0x5555555555555ull)), ea / 2);
                    b = std::ldexp (w % 2 == 0 ? 3.0 : -3.0, eb / 2);
                }
                const double p = a * b;
                double c;
                switch (w % 6)
                {
                    case 0: c = -p; break;
                    case 1: c = doubleOfBits (bitsOfDouble (-p) + (w >> 58) - 32); break;
                    case 2: c = std::ldexp (p, (int) ((w >> 20) % 220) - 110); break;
                    case 3: c = -std::ldexp (p, (int) ((w >> 20) % 12) - 6); break;
                    case 4: c = std::ldexp (p, -54 - (int) ((w >> 20) % 60)) * ((w >> 10) % 2 == 0 ? 1.0 : -1.0); break;
                    default: c = std::ldexp (doubleOfBits (0x3ff0000000000000ull | (w >> 12)), (int) ((w >> 3) % 800) - 400); break;
                }
                const double expected = std::fma (a, b, c);
                const double got = ExactMath::fusedMultiplyAdd (a, b, c);
                if (bitsOfDouble (got) == bitsOfDouble (expected))
                    ++same;
                else if (++differing <= 5)
                    std::printf ("  fma (%a, %a, %a) = %a, not %a\n", a, b, c, got, expected);
            }
        counts.calls[0] += same + differing;
        counts.differing[0] += differing;
    });
}

bool report (const Counts& counts, const char* what)
{
    counts.print (what);
    std::fflush (stdout);
    return counts.totalDiffering() == 0;
}
} // namespace

void serovinExactMathProbe (const char* function, double argument, double result) noexcept
{
    if (probeCounts == nullptr)
        return;
    const Call c = function[0] == 's' ? sinCall : function[0] == 'c' ? cosCall : function[0] == 'e' ? expCall
                 : function[1] == 'a' ? tanCall : twoToTheCall;
    probeCounts->add (c, argument, result, library (c, argument));
}

int main (int argc, char** argv)
{
    std::string what = argc > 1 ? argv[1] : "";
    const int threads = argc > 2 ? std::max (1, std::atoi (argv[2])) : 6;
    const double millions = argc > 3 ? std::atof (argv[3]) : 1000.0;
    bool ok = true;
    if (what == "sessions")
        ok = report (sessions (threads), "Every call in 18 sessions (3 sounds, 44.1 and 48 kHz, blocks 1, 256, 512, 600 s):");
    else if (what == "random")
    {
        const auto perFunction = (uint64_t) (millions * 1e6);
        const auto counts = randomArguments (perFunction, threads);
        ok = report (counts, "Random arguments and edges (each compared on both kernels where the processor has FMA):");
    }
    else if (what == "cutoffs")
        ok = report (cutoffs (threads), "The filter's tangent for every float cutoff from 20 Hz to 0.45 of 44.1, 48, 88.2 and 96 kHz:");
    else if (what == "notes")
        ok = report (noteSteps (threads), "pow (2, n / 12) for every int n >= -69:");
    else if (what == "fma")
    {
        const auto counts = fusedMultiplyAdds ((uint64_t) (millions * 1e6), threads);
        std::printf ("Emulated fused multiply-adds: %llu compared with the processor's, %llu differ\n",
                     (unsigned long long) counts.calls[0], (unsigned long long) counts.differing[0]);
        ok = counts.differing[0] == 0;
    }
    else
    {
        std::fprintf (stderr, "usage: %s sessions|random|cutoffs|notes|fma [threads] [millions]\n", argv[0]);
        return 2;
    }
    return ok ? 0 : 1;
}
