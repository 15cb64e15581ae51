#include "synth/ExactSine.h"

#include "sim/ExactMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Every term the fast sines give is compared, bit for bit, with glibc's sine (ExactMath::sin,
// itself checked against glibc in ExactMathTest) rounded as the oscillator has always rounded it. The regular suite tries about 45 million terms;
// scripts/exact-sine.sh sets SEROVIN_SINE_ARGUMENTS and SEROVIN_SINE_THREADS for billions.
namespace
{
using tessel::ExactSine;

constexpr double twoPi = 6.283185307179586;
constexpr int terms = ExactSine::harmonicCount;

long environmentNumber (const char* name, long fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr && std::atol (text) > 0 ? std::atol (text) : fallback;
}

// Arguments per family and thread.
const long argumentCount = environmentNumber ("SEROVIN_SINE_ARGUMENTS", 1 << 18);
const int threadCount = (int) environmentNumber ("SEROVIN_SINE_THREADS", 1);

uint32_t bitsOf (float f)
{
    uint32_t b;
    std::memcpy (&b, &f, sizeof b);
    return b;
}

// x = 2 pi phase as the oscillator forms it, so 0 <= x <= 2 pi.
double clampToOscillator (double x)
{
    return std::clamp (x, 0.0, twoPi);
}

// Where a term's sine value lies within a hair of a float rounding boundary: the sine that
// makes term k fall on the midpoint between two floats, reached at one of its arguments.
double nearRoundingBoundary (std::mt19937_64& random, int k)
{
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (;;)
    {
        // Magnitudes spread evenly, close to 1 (where the sine's top is flat) and close to 0.
        const double u = unit (random);
        const int style = (int) (random() % 3);
        const double magnitude = style == 0   ? u
                                 : style == 1 ? 1.0 - std::ldexp (u, -(int) (random() % 40))
                                              : std::ldexp (u, -(int) (random() % 30));
        const auto f = (float) (magnitude / (k * k));
        if (! (f > 0.0f))
            continue;
        const float neighbour = random() % 2 == 0 ? std::nextafter (f, 2.0f) : std::nextafter (f, 0.0f);
        const double sineValue = 0.5 * ((double) f + (double) neighbour) * (k * k) * (random() % 2 == 0 ? 1.0 : -1.0);
        if (std::abs (sineValue) > 1.0)
            continue;
        const double a = std::asin (sineValue);
        const double y = (random() % 2 == 0 ? a : 3.141592653589793 - a) + twoPi * (double) (random() % (uint64_t) k);
        if (y < 0.0)
            continue;
        return clampToOscillator (y / k);
    }
}

// Arguments near the multiples of pi/2 of each term, where the sine is near 0 or near ±1.
double nearQuarterTurn (std::mt19937_64& random, int k)
{
    const double quarter = 1.5707963267948966 * (double) (random() % (uint64_t) (4 * k + 1));
    const double offset = std::ldexp ((double) (int64_t) (random() % 2001) - 1000.0, -(int) (random() % 50) - 10);
    return clampToOscillator ((quarter + offset) / k);
}

// One family of arguments: gives the next one, aimed at harmonic k where the family aims.
using Family = std::function<double (std::mt19937_64&, int)>;

struct FamilyCase
{
    const char* name;
    Family next;
};

const FamilyCase families[] = {
    { "RandomPhases", [] (std::mt19937_64& r, int) {
         return twoPi * std::uniform_real_distribution<double> (0.0, 1.0) (r);
     } },
    { "OscillatorRuns",
      [] (std::mt19937_64& r, int) {
          // A few steps of the oscillator at a random pitch, from a random phase.
          double phase = std::uniform_real_distribution<double> (0.0, 1.0) (r);
          const double dt = std::min (440.0 * std::pow (2.0, ((double) (r() % 128) - 69.0) / 12.0) / 44100.0, 0.45);
          for (int i = (int) (r() % 64); i > 0; --i)
          {
              phase += dt;
              phase -= std::floor (phase);
          }
          return twoPi * phase;
      } },
    { "NearQuarterTurns", nearQuarterTurn },
    { "NearRoundingBoundaries", nearRoundingBoundary },
    { "LargestArguments",
      [] (std::mt19937_64& r, int) {
          // Phases from just below 1, the largest the oscillator holds, down to 1/2.
          const double below = std::ldexp (std::uniform_real_distribution<double> (0.0, 1.0) (r), -(int) (r() % 40) - 1);
          return twoPi * (1.0 - below);
      } },
};

struct Tally
{
    uint64_t terms = 0;
    uint64_t fallbacks = 0;
    uint64_t fundamentalFallbacks = 0;
    uint64_t fundamentals = 0;
    std::vector<std::string> mismatches;

    void add (const Tally& other)
    {
        terms += other.terms;
        fallbacks += other.fallbacks;
        fundamentals += other.fundamentals;
        fundamentalFallbacks += other.fundamentalFallbacks;
        mismatches.insert (mismatches.end(), other.mismatches.begin(), other.mismatches.end());
    }
};

// Every term of `kernel` at x, with the plain computation where it gives NaN, against the plain
// computation alone.
void checkHarmonics (ExactSine::Kernel kernel, double x, Tally& tally)
{
    float fast[terms];
    kernel (x, fast);
    for (int i = 0; i < terms; ++i)
    {
        const int k = 2 * i + 1;
        const float expected = ExactSine::harmonic (x, k);
        const bool fallback = std::isnan (fast[i]);
        const float got = fallback ? ExactSine::harmonic (x, k) : fast[i];
        ++tally.terms;
        tally.fallbacks += fallback;
        if (bitsOf (got) != bitsOf (expected) && tally.mismatches.size() < 10)
        {
            std::ostringstream text;
            text.precision (17);
            text << "x = " << std::hexfloat << x << " k = " << std::dec << k << ": " << got << " instead of " << expected;
            tally.mismatches.push_back (text.str());
        }
    }
    ++tally.fundamentals;
    tally.fundamentalFallbacks += std::isnan (fast[0]);
}

void checkFundamental (double x, Tally& tally)
{
    const float expected = (float) tessel::ExactMath::sin (x);
    const float got = ExactSine::sine (x);
    if (bitsOf (got) != bitsOf (expected) && tally.mismatches.size() < 10)
    {
        std::ostringstream text;
        text.precision (17);
        text << "sine (" << std::hexfloat << x << ") = " << std::dec << got << " instead of " << expected;
        tally.mismatches.push_back (text.str());
    }
}

// Runs a family on every thread, each with its own seed, the harmonic it aims at going round.
Tally drive (const FamilyCase& family, const std::function<void (double, Tally&)>& check)
{
    std::vector<Tally> tallies ((size_t) threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back ([&, t] {
            std::mt19937_64 random (0x5eed0000u + (uint64_t) t);
            for (long n = 0; n < argumentCount; ++n)
                check (family.next (random, 2 * (int) (n % terms) + 1), tallies[(size_t) t]);
        });
    for (auto& thread : threads)
        thread.join();
    Tally total;
    for (const auto& t : tallies)
        total.add (t);
    return total;
}

struct KernelCase
{
    const char* name;
    ExactSine::Kernel kernel;
    bool available;
};

void PrintTo (const FamilyCase& c, std::ostream* os)
{
    *os << c.name;
}

void PrintTo (const KernelCase& c, std::ostream* os)
{
    *os << c.name;
}

using ExactSineHarmonics = testing::TestWithParam<std::tuple<KernelCase, FamilyCase>>;

using ExactSineFundamental = testing::TestWithParam<FamilyCase>;
} // namespace

TEST_P (ExactSineHarmonics, EveryTermIsTheLibrarySineRounded)
{
    const auto& [kernelCase, family] = GetParam();
    if (! kernelCase.available)
        GTEST_SKIP() << "this processor has no AVX2";
    const auto tally = drive (family, [&] (double x, Tally& t) { checkHarmonics (kernelCase.kernel, x, t); });
    for (const auto& m : tally.mismatches)
        ADD_FAILURE() << m;
    EXPECT_TRUE (tally.mismatches.empty());
    std::cout << "  " << tally.terms << " terms, " << tally.fallbacks << " from the library ("
              << (double) tally.fallbacks / (double) tally.terms << "); the fundamental " << tally.fundamentalFallbacks
              << " of " << tally.fundamentals << "\n";
    RecordProperty ("fallbacks", std::to_string (tally.fallbacks) + " of " + std::to_string (tally.terms));
}

TEST_P (ExactSineFundamental, IsTheLibrarySineRounded)
{
    const auto tally = drive (GetParam(), checkFundamental);
    for (const auto& m : tally.mismatches)
        ADD_FAILURE() << m;
    EXPECT_TRUE (tally.mismatches.empty());
}

INSTANTIATE_TEST_SUITE_P (
    Kernels, ExactSineHarmonics,
    testing::Combine (testing::Values (KernelCase { "Sse2", &ExactSine::harmonicsSse2, true },
                                       KernelCase { "Avx2", &ExactSine::harmonicsAvx2, ExactSine::hasAvx2() }),
                      testing::ValuesIn (families)),
    [] (const auto& p) {
        return std::string (std::get<0> (p.param).name) + std::get<1> (p.param).name;
    });

INSTANTIATE_TEST_SUITE_P (Families, ExactSineFundamental, testing::ValuesIn (families),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (ExactSine, KernelsAgreeAndEdgesFallBack)
{
    // The oscillator's extreme arguments: phase 0, the largest phase and 2 pi itself.
    const double edges[] = { 0.0, std::nextafter (twoPi, 0.0), twoPi, twoPi * 0.25, twoPi * 0.5, twoPi * 0.75, 1e-300 };
    for (const double x : edges)
    {
        float sse2[terms], dispatched[terms];
        ExactSine::harmonicsSse2 (x, sse2);
        ExactSine::harmonics (x, dispatched);
        for (int i = 0; i < terms; ++i)
        {
            EXPECT_EQ (bitsOf (sse2[i]), bitsOf (dispatched[i])) << x << " k " << 2 * i + 1;
            const float got = std::isnan (sse2[i]) ? ExactSine::harmonic (x, 2 * i + 1) : sse2[i];
            EXPECT_EQ (bitsOf (got), bitsOf (ExactSine::harmonic (x, 2 * i + 1))) << x << " k " << 2 * i + 1;
        }
        EXPECT_EQ (bitsOf (ExactSine::sine (x)), bitsOf ((float) tessel::ExactMath::sin (x))) << x;
    }
    // A zero sine cannot be told from a tiny one of either sign: the library decides.
    float zero[terms];
    ExactSine::harmonicsSse2 (0.0, zero);
    EXPECT_TRUE (std::isnan (zero[0]));
}
