#include "synth/ExactSine.h"

#include "sim/ExactMath.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tessel
{
namespace
{
// N lanes of doubles and, lane for lane, of their 64-bit patterns and of floats and their
// patterns. Written with the compiler's generic vectors, one kernel becomes SSE2 code by default
// and AVX2 code inside a function compiled for AVX2; either way it uses only IEEE additions,
// subtractions, multiplications and conversions, each rounded once to nearest (the build never
// fuses a multiply-add, and AVX2 alone does not enable FMA), so both give the same bits.
template <int N>
struct Lanes
{
    typedef double D __attribute__ ((vector_size (8 * N)));
    typedef uint64_t U __attribute__ ((vector_size (8 * N)));
    typedef float F __attribute__ ((vector_size (4 * N)));
    typedef int32_t J __attribute__ ((vector_size (4 * N)));
};

// Per lane: k and ±1 / k² (+ when k mod 4 is 1), for the odd harmonics 1 to 31.
struct alignas (64) HarmonicTable
{
    double k[ExactSine::harmonicCount];
    double weight[ExactSine::harmonicCount];
};

constexpr HarmonicTable harmonicTable = [] {
    HarmonicTable t {};
    for (int i = 0; i < ExactSine::harmonicCount; ++i)
    {
        const int k = 2 * i + 1;
        t.k[i] = k;
        t.weight[i] = (k % 4 == 1 ? 1.0 : -1.0) / (k * k);
    }
    return t;
}();

constexpr HarmonicTable fundamentalTable = { { 1.0 }, { 1.0 } };

// How far the approximation below may be from glibc's sin (ExactMath::sin), for arguments y = x k with
// 0 <= x <= 2 pi and 1 <= k <= 31, so 0 <= y < 195.
//
// 1. Reduction. j = y / pi rounded to the nearest integer (adding 1.5 * 2^52 leaves it in the
//    low bits; j <= 62), from y (1/pi) off by at most 2^-46, so |y - j pi| <= pi/2 + 2^-44.
//    r = (y - j P1) - j P2 with P1 the first 40 bits of pi and P2 the double nearest pi - P1:
//    j P1 is exact (46 bits) and a multiple of 2^-38, so y - j P1 is a multiple of y's ulp and,
//    below 2 in size, exact; j P2 and the tail pi - P1 - P2 cost below 2^-80, and the last
//    subtraction rounds by at most 2^-53 as |r| < 2. So sin y = (-1)^j sin (y - j pi) and
//    |r - (y - j pi)| <= 2^-53 + 2^-80.
// 2. Polynomial. p(r) = r + (r z) q(z), z = r², q(z) = c3 + c5 z + ... + c15 z^6, c_n = ±1/n!:
//    the Taylor polynomial of degree 15. For |r| <= 1.5708 the alternating series leaves out
//    less than |r|^17 / 17! <= 6.0672e-12. Rounding the coefficients to double costs below
//    2^-53 (sinh r - r) < 2^-53. Evaluating q by pairs (Estrin) takes each term through at most
//    14 roundings, counting z's own six times in z^6, so q is off by at most 14 * 2^-53 times
//    the sum of |c_n| z^n <= 0.19 (z <= 2.47); r z < 3.88 adds two roundings and its product
//    with q (|q| <= 1/6) one, the final addition at most 2^-53: below 14 * 2^-53 < 2^-48 in all.
// 3. glibc. It documents a maximum error of 1 ulp for double sin on x86-64, 2^-52 for a
//    result of magnitude at most 1 (its implementation claims less); we allow 64 of them: 2^-46.
// So the signed approximation s and the library's S differ by at most
//    E = 6.0672e-12 + (2^-53 + 2^-80) + 2^-53 + 2^-48 + 2^-46 < 6.0854e-12.
//
// 4. The float. The oscillator's term is t = float (fl (S w)), w = ±1 / k² exactly (the double
//    division rounds the real quotient once). The kernel computes a = fl (fl (s - B) w') and
//    b = fl (fl (s + B) w') with w' = w (1 + d), |d| <= 2^-53: the subtraction rounds by at most
//    2^-53 (|s - B| < 2) and the two roundings of w' and of the product by at most
//    (2^-52 + 2^-106) |(s - B) w|. With B >= E + 2^-50 the two ends therefore enclose S w, for
//    either sign of w; the double rounding fl and the rounding to float are both monotone, so t
//    lies between float (a) and float (b). Where those two are the same float, that float is t;
//    elsewhere the lane is marked NaN. The two ends differ by at least 2B / 961, far more than
//    the subnormal range, so flushing subnormals to zero cannot make them equal.
constexpr double bound = 6.1e-12;

constexpr double inversePi = 0x1.45f306dc9c883p-2;
constexpr double shifter = 0x1.8p52;
constexpr double piHigh = 0x1.921fb54442000p+1;
constexpr double piLow = 0x1.a308d313198a3p-40;
constexpr double c3 = -0x1.5555555555555p-3;
constexpr double c5 = 0x1.1111111111111p-7;
constexpr double c7 = -0x1.a01a01a01a01ap-13;
constexpr double c9 = 0x1.71de3a556c734p-19;
constexpr double c11 = -0x1.ae64567f544e4p-26;
constexpr double c13 = 0x1.6124613a86d09p-33;
constexpr double c15 = -0x1.ae7f3e733b81fp-41;

template <int N>
[[gnu::always_inline]] inline void sineLanes (double x, const HarmonicTable& table, int first, float* out) noexcept
{
    using D = typename Lanes<N>::D;
    using U = typename Lanes<N>::U;
    using F = typename Lanes<N>::F;
    using J = typename Lanes<N>::J;
    D k, weight;
    std::memcpy (&k, table.k + first, sizeof (D));
    std::memcpy (&weight, table.weight + first, sizeof (D));

    const D y = x * k;
    const D shifted = y * inversePi + shifter;
    const D j = shifted - shifter;
    const D r = (y - j * piHigh) - j * piLow;
    const D z = r * r;
    const D z2 = z * z;
    const D z4 = z2 * z2;
    const D q = ((c3 + c5 * z) + (c7 + c9 * z) * z2) + ((c11 + c13 * z) + c15 * z2) * z4;
    const D p = r + (r * z) * q;
    const D s = (D) ((U) p ^ ((U) shifted << 63));

    const F low = __builtin_convertvector ((s - bound) * weight, F);
    const F high = __builtin_convertvector ((s + bound) * weight, F);
    const J same = (J) low == (J) high;
    const J nan = (J) (F {} + NAN);
    const J result = ((J) low & same) | (nan & ~same);
    std::memcpy (out, &result, sizeof (J));
}

void chooseKernel (double x, float* terms) noexcept;

// Starts at the chooser, which puts the processor's kernel in its place: no guard, no lock on
// the audio thread, and no dependence on the order of static initialisation.
std::atomic<ExactSine::Kernel> kernel { &chooseKernel };

void chooseKernel (double x, float* terms) noexcept
{
    const ExactSine::Kernel chosen = ExactSine::hasAvx2() ? &ExactSine::harmonicsAvx2 : &ExactSine::harmonicsSse2;
    kernel.store (chosen, std::memory_order_relaxed);
    chosen (x, terms);
}
} // namespace

// Lanes for two registers per operation run fastest: two independent chains, few spills.
void ExactSine::harmonicsSse2 (double x, float* terms) noexcept
{
    for (int i = 0; i < harmonicCount; i += 4)
        sineLanes<4> (x, harmonicTable, i, terms + i);
}

[[gnu::target ("avx2")]] void ExactSine::harmonicsAvx2 (double x, float* terms) noexcept
{
    for (int i = 0; i < harmonicCount; i += 8)
        sineLanes<8> (x, harmonicTable, i, terms + i);
}

bool ExactSine::hasAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
}

void ExactSine::harmonics (double x, float* terms) noexcept
{
    kernel.load (std::memory_order_relaxed) (x, terms);
}

float ExactSine::harmonic (double x, int k) noexcept
{
    const double h = ExactMath::sin (x * k);
    return (float) ((k % 4 == 1 ? h : -h) / (k * k));
}

float ExactSine::sine (double x) noexcept
{
    float lane;
    sineLanes<1> (x, fundamentalTable, 0, &lane);
    return lane == lane ? lane : (float) ExactMath::sin (x);
}
} // namespace tessel
