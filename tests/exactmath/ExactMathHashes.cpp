// ExactMath's results over the tests' fixed arguments, hashed, with nothing but ExactMath and
// the standard library: scripts/exact-math.sh builds it for Linux and, with MinGW-w64, for
// Windows, runs both (the second under wine) and compares their lines. Each line also says
// whether the hash is the one recorded from glibc, where there is one.
#include "sim/ExactMath.h"

#include "core/GlibcReference.h"
#include "support/MathSamples.h"

#include <xmmintrin.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>

using tessel::ExactMath;
using testing_support::bitsOfDouble;
using testing_support::hashStep;
using testing_support::mathArgument;
using testing_support::MathFunction;

namespace
{
uint64_t hashOf (double (*g) (double) noexcept, MathFunction f, bool flushed, uint64_t count)
{
    const unsigned int mode = _mm_getcsr();
    if (flushed)
        _mm_setcsr (mode | 0x8040);
    uint64_t hash = flushed ? 1 : 0;
    for (uint64_t i = 0; i < count; ++i)
        hash = hashStep (hash, bitsOfDouble (g (mathArgument (f, i))));
    _mm_setcsr (mode);
    return hash;
}

void line (const char* what, uint64_t hash, const uint64_t* glibcs)
{
    std::printf ("%-34s %016" PRIx64 " %s\n", what, hash,
                 glibcs == nullptr ? "" : hash == *glibcs ? "glibc's" : "NOT glibc's");
}
} // namespace

int main()
{
    const char* const names[] = { "sin", "cos", "tan", "exp" };
    struct Kernel
    {
        const char* name;
        const ExactMath::Kernels* kernels;
    };
    const Kernel kernels[] = { { "hardware", &ExactMath::hardware }, { "software", &ExactMath::software } };
    std::printf ("fma on this processor: %s\n", ExactMath::hasFma() ? "yes" : "no");
    for (const auto& k : kernels)
    {
        if (k.kernels == &ExactMath::hardware && ! ExactMath::hasFma())
            continue;
        double (*const g[4]) (double) noexcept = { k.kernels->sin, k.kernels->cos, k.kernels->tan, k.kernels->exp };
        for (int f = 0; f < 4; ++f)
        {
            char what[64];
            std::snprintf (what, sizeof what, "%s %s 2^20", k.name, names[f]);
            line (what, hashOf (g[f], (MathFunction) f, false, glibc_reference::mathSampleCount), &glibc_reference::keptHash[f]);
            std::snprintf (what, sizeof what, "%s %s 2^20 flushed", k.name, names[f]);
            line (what, hashOf (g[f], (MathFunction) f, true, glibc_reference::mathSampleCount), &glibc_reference::flushedHash[f]);
            std::snprintf (what, sizeof what, "%s %s 2^24", k.name, names[f]);
            line (what, hashOf (g[f], (MathFunction) f, false, 1u << 24), nullptr);
        }
    }
    uint64_t hash = 0;
    for (int n = -69; n <= 13000; ++n)
        hash = hashStep (hash, bitsOfDouble (ExactMath::twoToThe (n / 12.0)));
    line ("twoToThe (n / 12)", hash, &glibc_reference::twoToTheHash);
    return 0;
}
