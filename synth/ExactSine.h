#pragma once

namespace tessel
{
// The oscillator's sines, rounded to float exactly as rounding glibc's double `sin`
// (ExactMath::sin) would round them, at a fraction of its cost. A fast approximation with a
// proven error bound decides the float whenever the whole interval the bound allows rounds to
// one float; only the rare arguments whose interval straddles a rounding boundary call
// ExactMath::sin.
class ExactSine
{
public:
    static constexpr int harmonicCount = 16;

    // The triangle's odd harmonics at x = 2 pi phase, 0 <= x <= 2 pi: terms[i] holds
    // (float) (±ExactMath::sin (x * k) / (k * k)) for k = 2i + 1, + when k mod 4 is 1, or NaN where
    // the approximation cannot vouch for the float (no term is ever NaN): `harmonic` gives those.
    using Kernel = void (*) (double x, float* terms) noexcept;
    static void harmonicsSse2 (double x, float* terms) noexcept;
    // Only where hasAvx2().
    static void harmonicsAvx2 (double x, float* terms) noexcept;
    // harmonicsAvx2 where the processor has AVX2, else harmonicsSse2; the two give the same floats.
    static void harmonics (double x, float* terms) noexcept;
    static bool hasAvx2() noexcept;

    // The plain computation of one term, for those the kernels leave NaN.
    static float harmonic (double x, int k) noexcept;

    // (float) ExactMath::sin (x) for 0 <= x <= 2 pi.
    static float sine (double x) noexcept;
};
} // namespace tessel
