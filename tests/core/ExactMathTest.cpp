#include "sim/ExactMath.h"

#include "GlibcReference.h"
#include "support/MathSamples.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

// ExactMath against glibc's results recorded once on Linux (tests/core/GlibcReference.h, written by
// scripts/exact-math.sh --record), never against the C library at hand, so the same checks hold
// on every system. With SEROVIN_RECORD_GLIBC set, each test prints the reference it needs from
// the C library instead (lines starting "reference: "), and checks nothing.
namespace
{
using tessel::ExactMath;
using testing_support::bitsOfDouble;
using testing_support::doubleOfBits;
using testing_support::hashStep;
using testing_support::mathArgument;
using testing_support::MathFunction;

bool recording()
{
    return std::getenv ("SEROVIN_RECORD_GLIBC") != nullptr;
}

std::string hex (uint64_t bits)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::setw (16) << std::setfill ('0') << bits << "u";
    return text.str();
}

using Function = double (*) (double) noexcept;

struct KernelCase
{
    const char* name;
    const ExactMath::Kernels* kernels;
    bool available;
};

const KernelCase kernelCases[] = {
    { "Hardware", &ExactMath::hardware, ExactMath::hasFma() },
    { "Software", &ExactMath::software, true },
};

Function pick (const ExactMath::Kernels& k, MathFunction f)
{
    switch (f)
    {
        case MathFunction::sin: return k.sin;
        case MathFunction::cos: return k.cos;
        case MathFunction::tan: return k.tan;
        case MathFunction::exp: return k.exp;
    }
    return nullptr;
}

double library (MathFunction f, double x)
{
    switch (f)
    {
        case MathFunction::sin: return std::sin (x);
        case MathFunction::cos: return std::cos (x);
        case MathFunction::tan: return std::tan (x);
        case MathFunction::exp: return std::exp (x);
    }
    return 0.0;
}

const char* const functionNames[] = { "sin", "cos", "tan", "exp" };
constexpr MathFunction functions[] = { MathFunction::sin, MathFunction::cos, MathFunction::tan, MathFunction::exp };

// With subnormals flushed, as the audio thread runs, for the second half of every sample.
struct FlushedSubnormals
{
    const unsigned int mode = _mm_getcsr();
    FlushedSubnormals() { _mm_setcsr (mode | 0x8040); }
    ~FlushedSubnormals() { _mm_setcsr (mode); }
};

uint64_t sampleHash (MathFunction f, bool flushed, const std::function<double (double)>& g)
{
    uint64_t hash = flushed ? 1 : 0;
    for (uint64_t i = 0; i < glibc_reference::mathSampleCount; ++i)
        hash = hashStep (hash, bitsOfDouble (g (mathArgument (f, i))));
    return hash;
}
} // namespace

TEST (ExactMath, GivesGlibcsResultAtEveryRecordedArgument)
{
    if (recording())
    {
        for (const auto f : functions)
        {
            std::cout << "reference: constexpr Value " << functionNames[(int) f] << "Table[] = {\n";
            for (uint64_t i = 0; i < glibc_reference::mathSampleCount; i += glibc_reference::tableStride)
            {
                const double x = mathArgument (f, i);
                std::cout << "reference:     { " << hex (bitsOfDouble (x)) << ", " << hex (bitsOfDouble (library (f, x))) << " },\n";
            }
            std::cout << "reference: };\n";
        }
        return;
    }

    const glibc_reference::Value* const tables[] = { glibc_reference::sinTable, glibc_reference::cosTable,
                                                     glibc_reference::tanTable, glibc_reference::expTable };
    for (const auto& k : kernelCases)
    {
        if (! k.available)
            continue;
        for (const auto f : functions)
        {
            const Function g = pick (*k.kernels, f);
            int differing = 0;
            for (uint64_t i = 0; i < glibc_reference::tableLength; ++i)
            {
                const auto& v = tables[(int) f][i];
                const double x = doubleOfBits (v.argument);
                ASSERT_EQ (bitsOfDouble (x), bitsOfDouble (mathArgument (f, i * glibc_reference::tableStride)))
                    << "the recorded arguments are not this build's: scripts/exact-math.sh --record";
                const double got = g (x);
                if (bitsOfDouble (got) != v.result && ++differing <= 5)
                    ADD_FAILURE() << k.name << " " << functionNames[(int) f] << " (" << std::hexfloat << x << ") = " << got
                                  << " instead of " << doubleOfBits (v.result);
            }
            EXPECT_EQ (differing, 0) << k.name << " " << functionNames[(int) f];
        }
    }
}

TEST (ExactMath, HashesLikeGlibcOverTheSample)
{
    // The sample's 2^20 arguments per function, and again with subnormals flushed.
    for (const bool flushed : { false, true })
    {
        if (recording())
        {
            std::cout << "reference: constexpr uint64_t " << (flushed ? "flushedHash" : "keptHash") << "[4] = { ";
            for (const auto f : functions)
            {
                const auto mode = flushed ? std::optional<FlushedSubnormals> (std::in_place) : std::nullopt;
                std::cout << hex (sampleHash (f, flushed, [f] (double x) { return library (f, x); })) << ", ";
            }
            std::cout << "};\n";
            continue;
        }
        const uint64_t* const expected = flushed ? glibc_reference::flushedHash : glibc_reference::keptHash;
        for (const auto& k : kernelCases)
        {
            if (! k.available)
                continue;
            for (const auto f : functions)
            {
                const Function g = pick (*k.kernels, f);
                const auto mode = flushed ? std::optional<FlushedSubnormals> (std::in_place) : std::nullopt;
                EXPECT_EQ (sampleHash (f, flushed, [g] (double x) { return g (x); }), expected[(int) f])
                    << k.name << " " << functionNames[(int) f] << (flushed ? " with subnormals flushed" : "");
            }
        }
    }
}

TEST (ExactMath, PublicFunctionsAreTheProcessorsKernels)
{
    const auto& k = ExactMath::hasFma() ? ExactMath::hardware : ExactMath::software;
    for (uint64_t i = 0; i < 20000; i += 7)
    {
        double x = mathArgument (MathFunction::sin, i);
        EXPECT_EQ (bitsOfDouble (ExactMath::sin (x)), bitsOfDouble (k.sin (x))) << x;
        EXPECT_EQ (bitsOfDouble (ExactMath::cos (x)), bitsOfDouble (k.cos (x))) << x;
        x = mathArgument (MathFunction::tan, i);
        EXPECT_EQ (bitsOfDouble (ExactMath::tan (x)), bitsOfDouble (k.tan (x))) << x;
        x = mathArgument (MathFunction::exp, i);
        EXPECT_EQ (bitsOfDouble (ExactMath::exp (x)), bitsOfDouble (k.exp (x))) << x;
    }
}

TEST (ExactMath, TwoToTheGivesGlibcsPowForEveryNoteStep)
{
    // n / 12 for n = -69 (note 0) up to 13000, beyond which both overflow.
    uint64_t hash = 0;
    for (int n = -69; n <= 13000; ++n)
    {
        const double y = n / 12.0;
        hash = hashStep (hash, bitsOfDouble (recording() ? std::pow (2.0, y) : ExactMath::twoToThe (y)));
    }
    if (recording())
    {
        std::cout << "reference: constexpr uint64_t twoToTheHash = " << hex (hash) << ";\n";
        return;
    }
    EXPECT_EQ (hash, glibc_reference::twoToTheHash);
    EXPECT_EQ (ExactMath::twoToThe (0.0), 1.0);
    EXPECT_EQ (ExactMath::twoToThe (1.0), 2.0);
    EXPECT_EQ (ExactMath::twoToThe (-5.75), 0x1.306fe0a31b715p-6);
    EXPECT_EQ (ExactMath::twoToThe (1024.0), HUGE_VAL);
    EXPECT_EQ (440.0 * ExactMath::twoToThe ((60 - 69) / 12.0), 261.6255653005986);
}

TEST (ExactMath, EmulatedFusedMultiplyAddRoundsOnce)
{
    // Products whose sum with c cancels, lands near halfway between two doubles or leaves
    // the head's last bit to the tail: where rounding the product first, or rounding the
    // tail to nearest instead of to odd, gives another double. a (1 + odd / 2^52) times 3 is
    // halfway between two doubles exactly; a c far below it decides which way it rounds.
    uint64_t hash = 0;
    int seen = 0;
    for (uint64_t i = 0; i < (1u << 20); ++i)
    {
        const uint64_t r = testing_support::splitMix (i);
        double a = doubleOfBits (0x3ff0000000000000ull | (r >> 12)) * (r % 2 == 0 ? 1.0 : -1.0);
        double b = doubleOfBits (0x3ff0000000000000ull | (testing_support::splitMix (r) >> 12));
        if (i % 5 == 4)
        {
            a = doubleOfBits (0x3ff0000000000001ull | ((r >> 12) % 0x5555555555555ull));
            b = r % 2 == 0 ? 3.0 : -3.0;
        }
        const double p = a * b;
        double c = 0.0;
        switch (i % 5)
        {
            case 0: c = -p; break;
            case 1: c = doubleOfBits (bitsOfDouble (-p) + (r >> 60)) ; break;
            case 2: c = std::ldexp (1.0, (int) (r >> 59) + 20) * (r % 3 == 0 ? -1.0 : 1.0); break;
            case 3: c = std::ldexp (p, -(int) (r >> 58)); break;
            default: c = std::ldexp (p, -54 - (int) (r >> 58)) * (r % 3 == 0 ? -1.0 : 1.0); break;
        }
        const double got = recording() ? std::fma (a, b, c) : ExactMath::fusedMultiplyAdd (a, b, c);
        hash = hashStep (hash, bitsOfDouble (got));
        seen += got != p + c;
    }
    if (recording())
    {
        std::cout << "reference: constexpr uint64_t fmaHash = " << hex (hash) << ";\n";
        return;
    }
    EXPECT_EQ (hash, glibc_reference::fmaHash);
    // The sample is one where fusing matters.
    EXPECT_GT (seen, 1 << 17);
}
