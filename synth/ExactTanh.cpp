#include "synth/ExactTanh.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace tessel
{
namespace
{
// N float lanes with their bit patterns, signed and unsigned. Written with the compiler's
// generic vectors, one kernel becomes SSE2 code by default and AVX2 code inside a function
// compiled for AVX2. Either way it uses only IEEE single-precision additions, subtractions,
// multiplications, divisions and conversions between float and int32, each rounded once to
// nearest exactly as the library's scalar instructions round them (the build never fuses a
// multiply-add, and AVX2 alone does not enable FMA), and the same flushing of subnormals when
// the caller has asked for it: so every kernel gives the library's bits.
template <int N>
struct Lanes
{
    typedef float F __attribute__ ((vector_size (4 * N)));
    typedef int32_t I __attribute__ ((vector_size (4 * N)));
    typedef uint32_t U __attribute__ ((vector_size (4 * N)));
};

// The library's constants (fdlibm's tanhf and expm1f, as glibc builds them for x86-64).
constexpr float invLn2 = 0x1.715476p+0f;
constexpr float ln2High = 0x1.62e3p-1f;
constexpr float ln2Low = 0x1.2fefa2p-17f;
constexpr float q1 = -0x1.111112p-5f;
constexpr float q2 = 0x1.a01a02p-10f;
constexpr float q3 = -0x1.4ce19ap-14f;
constexpr float q4 = 0x1.0cfca8p-18f;
constexpr float q5 = -0x1.afdb76p-23f;

// Lane by lane: a where the mask is set, else b (a bitwise choice; the compiler's own ?: on
// vectors may fall back to a branch per lane). Always inlined, so no vector crosses a call and
// the warning about passing AVX vectors without AVX does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <typename V, typename M>
[[gnu::always_inline]] inline V pick (M mask, V a, V b) noexcept
{
    using U = decltype ((M) a);
    return (V) (((U) a & mask) | ((U) b & ~mask));
}

// The library's tanhf (x), by magnitude of x:
//   below 2^-55            x (1 + x)
//   below 1                -t / (t + 2),  t = expm1f (-2|x|)
//   below 22               1 - 2 / (t + 2),  t = expm1f (2|x|)
//   22 up to infinity      1 (its 1 - 1e-30 rounds to 1), and 1/x ± 1 = ±1 at infinity
//   NaN                    1/x ± 1, which is x made quiet, as x + x is
// the last three with the sign of x. expm1f (a) reduces a to r = a - k ln2 (hi - lo, with the
// rounding error c) for k = 0 when |a| <= 0.5 ln2, k = ±1 below 1.5 ln2, else k = a / ln2
// rounded half away from zero; then evaluates e, the correction of its rational approximation,
// and puts 2^k back by an addition to the exponent's bits, one of four ways depending on k.
// Here a lies in (-2, -2^-54] or [2, 44), so k is 0, -1, -2, -3 or 3 to 63 (k = 1 and its own
// way never arise), and a is never so large that expm1f saturates; |a| below 2^-25 gives a.
template <int N>
[[gnu::always_inline]] inline void tanhLanes (const float* in, float* out) noexcept
{
    using F = typename Lanes<N>::F;
    using I = typename Lanes<N>::I;
    using U = typename Lanes<N>::U;
    const F one = F {} + 1.0f;
    const F two = F {} + 2.0f;
    const I zero = I {};

    F x;
    std::memcpy (&x, in, sizeof x);
    const U bits = (U) x;
    const U sign = bits & 0x80000000u;
    const I magnitude = (I) (bits & 0x7fffffffu);
    const I belowOne = magnitude < 0x3f800000;

    // a = -2|x| below 1, 2|x| above (both exact).
    const F twice = (F) magnitude + (F) magnitude;
    const I aMagnitude = (I) twice;
    const U aSign = (U) belowOne & 0x80000000u;
    const F a = (F) ((U) twice | aSign);

    const F halfWithSign = (F) (aSign | 0x3f000000u);
    const I nearest = __builtin_convertvector (invLn2 * a + halfWithSign, I);
    const I reduced = aMagnitude > 0x3eb17218;
    const I k = reduced & pick<I> (aMagnitude < 0x3f851592, zero - 1, nearest);

    const F kf = __builtin_convertvector (k, F);
    const F hi = a - kf * ln2High;
    const F lo = kf * ln2Low;
    const F r = hi - lo;
    const F c = (hi - r) - lo;

    const F hfx = r * 0.5f;
    const F hxs = r * hfx;
    const F r1 = 1.0f + hxs * (q1 + hxs * (q2 + hxs * (q3 + hxs * (q4 + hxs * q5))));
    const F t = 3.0f - r1 * hfx;
    const F e = hxs * ((r1 - t) / (6.0f - r * t));
    // With k = 0 the reduction leaves c = 0, and this is the library's x e - hxs.
    const F correction = (r * (e - c) - c) - hxs;

    const F d = correction - r;
    const U exponentShift = (U) k << 23;
    const F twoToMinusK = (F) ((0x7fu - (U) k) << 23);
    const F farScaled = (F) ((U) (1.0f - d) + exponentShift) - 1.0f;
    const F nearScaled = (F) ((U) ((1.0f - twoToMinusK) - d) + exponentShift);
    const F midScaled = (F) ((U) ((r - (correction + twoToMinusK)) + 1.0f) + exponentShift);

    F expm1 = pick<F> ((k <= -2) | (k > 56), farScaled, pick<F> (k <= 22, nearScaled, midScaled));
    expm1 = pick<F> (k == -1, (r - correction) * 0.5f - 0.5f, expm1);
    expm1 = pick<F> (k == 0, r - correction, expm1);
    expm1 = pick<F> (aMagnitude < 0x33000000, a, expm1);

    const F quotient = pick<F> (belowOne, -expm1, two) / (expm1 + 2.0f);
    const F z = pick<F> (magnitude >= 0x41b00000, one, pick<F> (belowOne, quotient, 1.0f - quotient));

    F result = (F) ((U) z ^ sign);
    result = pick<F> (magnitude < 0x24000000, (1.0f + x) * x, result);
    result = pick<F> (magnitude > 0x7f800000, x + x, result);
    std::memcpy (out, &result, sizeof result);
}
#pragma GCC diagnostic pop

template <int N>
[[gnu::always_inline]] inline void tanhArray (const float* in, float* out, int count) noexcept
{
    int i = 0;
    for (; i + 2 * N <= count; i += 2 * N)
    {
        tanhLanes<N> (in + i, out + i);
        tanhLanes<N> (in + i + N, out + i + N);
    }
    for (; i + N <= count; i += N)
        tanhLanes<N> (in + i, out + i);
    if (i < count)
    {
        const auto rest = (size_t) (count - i) * sizeof (float);
        float staged[N] = {};
        std::memcpy (staged, in + i, rest);
        tanhLanes<N> (staged, staged);
        std::memcpy (out + i, staged, rest);
    }
}

void chooseKernel (const float* in, float* out, int count) noexcept;

// Starts at the chooser, which puts the processor's kernel in its place: no guard, no lock on
// the audio thread, and no dependence on the order of static initialisation.
std::atomic<ExactTanh::Kernel> kernel { &chooseKernel };

void chooseKernel (const float* in, float* out, int count) noexcept
{
    const ExactTanh::Kernel chosen = ExactTanh::hasAvx2() ? &ExactTanh::tanhAvx2 : &ExactTanh::tanhSse2;
    kernel.store (chosen, std::memory_order_relaxed);
    chosen (in, out, count);
}
} // namespace

// Lanes for two registers per operation run fastest: two independent chains.
void ExactTanh::tanhSse2 (const float* in, float* out, int count) noexcept
{
    tanhArray<4> (in, out, count);
}

[[gnu::target ("avx2")]] void ExactTanh::tanhAvx2 (const float* in, float* out, int count) noexcept
{
    tanhArray<8> (in, out, count);
}

bool ExactTanh::hasAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
}

void ExactTanh::tanh (const float* in, float* out, int count) noexcept
{
    kernel.load (std::memory_order_relaxed) (in, out, count);
}

float ExactTanh::tanh (float x) noexcept
{
    float lanes[4] = { x };
    tanhLanes<4> (lanes, lanes);
    return lanes[0];
}
} // namespace tessel
