#include "sim/ExactMath.h"

#include "sim/ExactMathTables.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

// The checking tool (tests/exactmath) alone builds this file with SEROVIN_EXACT_MATH_PROBE,
// to see every argument the program passes and what it gets back; the program has no probe.
#ifdef SEROVIN_EXACT_MATH_PROBE
void serovinExactMathProbe (const char* function, double argument, double result) noexcept;
#define PROBE(function, argument, result) serovinExactMathProbe (#function, argument, result)
#else
#define PROBE(function, argument, result)
#endif

namespace tessel
{
namespace
{
uint64_t bitsOf (double x) noexcept
{
    uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

double doubleOf (uint64_t b) noexcept
{
    double x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

// The high and low 32 bits, as the library reads them.
int32_t highWord (double x) noexcept
{
    return (int32_t) (bitsOf (x) >> 32);
}

uint32_t lowWord (double x) noexcept
{
    return (uint32_t) bitsOf (x);
}

// The exact a + b = s + e.
[[gnu::always_inline]] inline void twoSum (double a, double b, double& s, double& e) noexcept
{
    s = a + b;
    const double bPart = s - a;
    e = (a - (s - bPart)) + (b - bPart);
}

// The exact a b = p + e (Veltkamp's split, Dekker's product).
[[gnu::always_inline]] inline void twoProduct (double a, double b, double& p, double& e) noexcept
{
    constexpr double splitter = 134217729.0;
    p = a * b;
    const double ta = splitter * a;
    const double aHigh = ta - (ta - a);
    const double aLow = a - aHigh;
    const double tb = splitter * b;
    const double bHigh = tb - (tb - b);
    const double bLow = b - bHigh;
    e = ((aHigh * bHigh - p) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

// a + b rounded to odd: when inexact, the neighbour of the sum whose last bit is 1.
[[gnu::always_inline]] inline double addRoundedToOdd (double a, double b) noexcept
{
    double s, e;
    twoSum (a, b, s, e);
    uint64_t bits = bitsOf (s);
    // An inexact sum is never 0, and one step of its pattern moves it by one ulp, away from
    // zero when the error has its sign.
    if (e != 0.0 && (bits & 1u) == 0)
        bits = (e > 0.0) == (s > 0.0) ? bits + 1 : bits - 1;
    return doubleOf (bits);
}

// Boldo and Melquiond's emulation (IEEE Trans. Computers 57, 2008): with c + a b split exactly
// into h + l + m, h the rounded c + (a b)'s head, RN (h + RO (l + m)) is RN (a b + c).
[[gnu::always_inline]] inline double emulatedFma (double a, double b, double c) noexcept
{
    double product, productError, head, headError;
    twoProduct (a, b, product, productError);
    twoSum (c, product, head, headError);
    return head + addRoundedToOdd (headError, productError);
}

struct HardwareFma
{
    [[gnu::always_inline]] static double fma (double a, double b, double c) noexcept { return __builtin_fma (a, b, c); }
};

struct SoftwareFma
{
    [[gnu::always_inline]] static double fma (double a, double b, double c) noexcept { return emulatedFma (a, b, c); }
};

// glibc's constants, by the names of its own sources where they have one.
constexpr double big = 0x1.8p45;      // adding it rounds |x| < 1 to a multiple of 1/128
constexpr double toInt = 0x1.8p52;    // adding it rounds to an integer, left in the low bits
constexpr double halfPiInverse = 0x1.45f306dc9c883p-1;
constexpr double halfPiHigh = 0x1.921fb54442d18p+0; // pi/2 as two doubles
constexpr double halfPiLow = 0x1.1a62633145c07p-54;
// pi/2 in four parts for the reductions of sin, cos and tan (its last one for tan below 25).
constexpr double mp1 = 0x1.921fb58p+0;
constexpr double mp2 = -0x1.dde973cp-27;
constexpr double pp3 = -0x1.cb3b398p-55;
constexpr double pp4 = -0x1.d747f23e32ed7p-83;
constexpr double mp3 = -0x1.cb3b399d747f2p-55;

// sin r = r + r^3 (sn3 + r^2 sn5) and cos r = 1 - r^2 (cs2 + r^2 (cs4 + r^2 cs6)) near 0, for
// the remainder after the table; below 0.126 a longer series in place of the table.
constexpr double sn3 = -0x1.5555555555515p-3;
constexpr double sn5 = 0x1.11110e829872fp-7;
constexpr double cs2 = 0x1p-1;
constexpr double cs4 = -0x1.5555555555535p-5;
constexpr double cs6 = 0x1.6c16bedd9e239p-10;
constexpr double s1 = -0x1.5555555555555p-3;
constexpr double s2 = 0x1.1111111110ecep-7;
constexpr double s3 = -0x1.a01a019db08b8p-13;
constexpr double s4 = 0x1.71de27b9a7ed9p-19;
constexpr double s5 = -0x1.addffc2fcdf59p-26;
constexpr double seriesLimit = 0x1.020c49ba5e354p-3; // 0.126

// The same functions as the library's s_sin.c, operation for operation, each product that its
// FMA build fuses with an addition fused here too.
template <class F>
struct SinCos
{
    // sin (a + da) for |a + da| < 0.126, da the tail of a.
    [[gnu::always_inline]] static double series (double a, double da) noexcept
    {
        const double xx = a * a;
        double p = F::fma (s5, xx, s4);
        p = F::fma (p, xx, s3);
        p = F::fma (p, xx, s2);
        p = F::fma (p, xx, s1);
        const double t = F::fma (F::fma (p, a, -(0.5 * da)), xx, da);
        return a + t;
    }

    // sin (x + dx) from the table entry nearest |x| and the sine and cosine of what is left.
    [[gnu::always_inline]] static double sine (double x, double dx) noexcept
    {
        if (std::abs (x) < seriesLimit)
            return series (x, dx);
        if (x <= 0)
            dx = -dx;
        const double u = big + std::abs (x);
        const double r = std::abs (x) - (u - big);
        const double* entry = ExactMathTables::sinCos + 4 * (int32_t) lowWord (u);
        const double xx = r * r;
        const double s = r + F::fma (r * xx, F::fma (sn5, xx, sn3), dx);
        const double c = F::fma (r, dx, xx * F::fma (F::fma (cs6, xx, cs4), xx, cs2));
        const double correction = F::fma (s, entry[2], F::fma (-c, entry[0], F::fma (s, entry[3], entry[1])));
        return std::copysign (entry[0] + correction, x);
    }

    // cos (x + dx), likewise.
    [[gnu::always_inline]] static double cosine (double x, double dx) noexcept
    {
        if (x < 0)
            dx = -dx;
        const double u = big + std::abs (x);
        const double r = (std::abs (x) - (u - big)) + dx;
        const double* entry = ExactMathTables::sinCos + 4 * (int32_t) lowWord (u);
        const double xx = r * r;
        const double s = F::fma (r * xx, F::fma (sn5, xx, sn3), r);
        const double c = xx * F::fma (F::fma (cs6, xx, cs4), xx, cs2);
        const double correction = F::fma (-s, entry[0], F::fma (-c, entry[2], F::fma (-s, entry[1], entry[3])));
        return entry[2] + correction;
    }

    // x = n pi/2 + a + da, |a + da| <= pi/4, for |x| < 105414350; returns n mod 4.
    [[gnu::always_inline]] static int reduce (double x, double& a, double& da) noexcept
    {
        const double t = F::fma (x, halfPiInverse, toInt);
        const double xn = t - toInt;
        const double y = F::fma (-xn, mp2, F::fma (-xn, mp1, x));
        const double t2 = F::fma (-xn, pp3, y);
        double db = F::fma (-xn, pp3, y - t2);
        const double b = F::fma (-xn, pp4, t2);
        db = db + F::fma (-xn, pp4, t2 - b);
        a = b;
        da = db;
        return (int) (lowWord (t) & 3u);
    }

    [[gnu::always_inline]] static double quadrant (double a, double da, int n) noexcept
    {
        const double r = (n & 1) != 0 ? cosine (a, da) : sine (a, da);
        return (n & 2) != 0 ? -r : r;
    }
};


// x = n pi/2 + a + da for any finite |x| >= 105414350, from 2/pi to 1800 bits: the library's
// branred.c, which every build of it compiles without fused operations; returns n mod 4.
int reduceLarge (double x, double& a, double& da) noexcept
{
    constexpr double splitter = 134217729.0;
    constexpr double big1 = 0x1.8p54;
    constexpr double mp2Large = -0x1.dde974p-27;
    // x = x1 + x2 with x1 on 27 bits; each is multiplied by the 144 bits of 2/pi its size needs,
    // as six exact products, and the whole part mod 4 and the fraction kept.
    x *= 0x1p-600;
    const double t0 = x * splitter;
    const double x1 = t0 - (t0 - x);
    const double parts[2] = { x1, x - x1 };
    double wholes[2], heads[2], tails[2];
    for (int half = 0; half < 2; ++half)
    {
        const double part = parts[half];
        int k = (int) ((bitsOf (part) >> 52) & 2047u);
        k = (k - 450) / 24;
        if (k < 0)
            k = 0;
        double scale = doubleOf ((uint64_t) (uint32_t) (0x63f00000 - ((k * 24) << 20)) << 32);
        double r[6];
        for (int i = 0; i < 6; ++i)
        {
            r[i] = part * ExactMathTables::twoOverPi[k + i] * scale;
            scale *= 0x1p-24;
        }
        double sum = 0;
        for (int i = 0; i < 3; ++i)
        {
            const double s = (r[i] + toInt) - toInt;
            sum += s;
            r[i] -= s;
        }
        double t = 0;
        for (int i = 0; i < 6; ++i)
            t += r[5 - i];
        double bb = (((((r[0] - t) + r[1]) + r[2]) + r[3]) + r[4]) + r[5];
        const double s = (t + toInt) - toInt;
        sum += s;
        t -= s;
        const double b = t + bb;
        bb = (t - b) + bb;
        sum -= (sum + big1) - big1;
        wholes[half] = sum;
        heads[half] = b;
        tails[half] = bb;
    }

    double sum = wholes[0] + wholes[1];
    double b = heads[0] + heads[1];
    double bb = std::abs (heads[0]) > std::abs (heads[1]) ? (heads[0] - b) + heads[1] : (heads[1] - b) + heads[0];
    if (b > 0.5)
    {
        b -= 1.0;
        sum += 1.0;
    }
    else if (b < -0.5)
    {
        b += 1.0;
        sum -= 1.0;
    }
    double s = b + (bb + tails[0] + tails[1]);
    double t = ((b - s) + bb) + (tails[0] + tails[1]);
    // (s + t) pi/2 in two doubles.
    b = s * splitter;
    const double t1 = b - (b - s);
    const double t2 = s - t1;
    b = s * halfPiHigh;
    bb = (((t1 * mp1 - b) + t1 * mp2Large) + t2 * mp1) + (t2 * mp2Large + s * halfPiLow + t * halfPiHigh);
    s = b + bb;
    t = (b - s) + bb;
    a = s;
    da = t;
    return ((int) sum) & 3;
}

template <class F>
[[gnu::always_inline]] inline double sinOf (double x) noexcept
{
    using S = SinCos<F>;
    const int32_t k = highWord (x) & 0x7fffffff;
    if (k < 0x3e500000)
        return x;
    if (k < 0x3feb6000)
        return S::sine (x, 0.0);
    if (k < 0x400368fd)
        return std::copysign (S::cosine (halfPiHigh - std::abs (x), halfPiLow), x);
    if (k < 0x7ff00000)
    {
        double a, da;
        const int n = k < 0x419921fb ? S::reduce (x, a, da) : reduceLarge (x, a, da);
        return S::quadrant (a, da, n);
    }
    return x / x;
}

template <class F>
[[gnu::always_inline]] inline double cosOf (double x) noexcept
{
    using S = SinCos<F>;
    const int32_t k = highWord (x) & 0x7fffffff;
    if (k < 0x3e400000)
        return 1.0;
    if (k < 0x3feb6000)
        return S::cosine (x, 0.0);
    if (k < 0x400368fd)
    {
        const double y = halfPiHigh - std::abs (x);
        const double a = y + halfPiLow;
        const double da = (y - a) + halfPiLow;
        return S::sine (a, da);
    }
    if (k < 0x7ff00000)
    {
        double a, da;
        const int n = k < 0x419921fb ? S::reduce (x, a, da) : reduceLarge (x, a, da);
        return S::quadrant (a, da, n + 1);
    }
    return x / x;
}

// The bounds of the library's s_tan.c between its ways, and its series: tan r = r + r^3 q (r^2)
// near 0; tan (x_i + z) from the table's tan and cot at x_i and p (z) = z + z^3 (e0 + z^2 e1).
constexpr double tanTiny = 0x1.b096cp-27;
constexpr double tanSeries = 0x1.f212dp-5;   // 0.0608
constexpr double tanTable = 0x1.92f1ap-1;    // 0.787
constexpr double tanThreeParts = 25.0;
constexpr double tanFourParts = 1e8;
constexpr double d3 = 0x1.5555555555555p-2;
constexpr double d5 = 0x1.11111111107c6p-3;
constexpr double d7 = 0x1.ba1ba1cdb8745p-5;
constexpr double d9 = 0x1.664ed49cfc666p-6;
constexpr double d11 = 0x1.2385a3cf2e4eap-7;
constexpr double e0 = 0x1.5555555554dbdp-2;
constexpr double e1 = 0x1.11112e0a6b45fp-3;

template <class F>
struct Tangent
{
    [[gnu::always_inline]] static double series (double x2) noexcept
    {
        double t = F::fma (x2, d11, d9);
        t = F::fma (x2, t, d7);
        t = F::fma (x2, t, d5);
        return F::fma (x2, t, d3);
    }

    [[gnu::always_inline]] static int entry (double w) noexcept
    {
        return (int) F::fma (w, 256.0, -15.5);
    }

    [[gnu::always_inline]] static double near (double z) noexcept
    {
        const double z2 = z * z;
        return F::fma (z * z2, F::fma (z2, e1, e0), z);
    }

    // tan (a + da) for |a + da| <= pi/4, or -cot when n is odd.
    [[gnu::always_inline]] static double reduced (double a, double da, int n) noexcept
    {
        double ya = a, yya = da, sy = 1.0;
        if (a < 0)
        {
            ya = -a;
            yya = -da;
            sy = -1.0;
        }
        if (ya <= tanSeries)
        {
            const double a2 = a * a;
            const double t2 = F::fma (a * a2, series (a2), da);
            const double b = a + t2;
            if (n == 0)
                return b;
            // -1 / (b + db), b + db the exact a + t2, in two doubles.
            const double db = std::abs (a) > std::abs (t2) ? (a - b) + t2 : (t2 - b) + a;
            const double c = 1.0 / b;
            const double u = c * b;
            const double uu = F::fma (c, b, -u);
            const double cc = F::fma (-db, c, ((1.0 - u) - uu) + 0.0) / b;
            const double z = c + cc;
            const double zz = (c - z) + cc;
            return -(zz + z);
        }
        const double* e = ExactMathTables::tangent[entry (ya)];
        const double pz = near ((ya - e[0]) + yya);
        const double product = (e[1] + e[2]) * pz;
        if (n != 0)
            return (e[2] - product / (pz + e[1])) * -sy;
        return (product / (e[2] - pz) + e[1]) * sy;
    }
};

template <class F>
[[gnu::always_inline]] inline double tanOf (double x) noexcept
{
    using T = Tangent<F>;
    if ((highWord (x) & 0x7ff00000) == 0x7ff00000)
        return x - x;
    const double w = x < 0 ? -x : x;
    if (w <= tanTiny)
        return x;
    if (w <= tanSeries)
    {
        const double x2 = x * x;
        return F::fma (x * x2, T::series (x2), x);
    }
    if (w <= tanTable)
    {
        const double* e = ExactMathTables::tangent[T::entry (w)];
        const double pz = T::near (w - e[0]);
        const double y = ((e[1] + e[2]) * pz) / (e[2] - pz) + e[1];
        return y * (x < 0 ? -1.0 : 1.0);
    }

    double a, da;
    int n;
    if (w <= tanThreeParts)
    {
        const double t = F::fma (x, halfPiInverse, toInt);
        const double xn = t - toInt;
        n = (int) (lowWord (t) & 1u);
        const double t1 = F::fma (-xn, mp2, F::fma (-xn, mp1, x));
        a = F::fma (-xn, mp3, t1);
        da = F::fma (-xn, mp3, t1 - a);
        return T::reduced (a, da, n);
    }
    if (w <= tanFourParts)
    {
        const double t = F::fma (x, halfPiInverse, toInt);
        const double xn = t - toInt;
        n = (int) (lowWord (t) & 1u);
        const double t1 = F::fma (-xn, mp2, F::fma (-xn, mp1, x));
        const double head = F::fma (-xn, pp3, t1);
        const double tail = F::fma (-xn, pp3, t1 - head);
        a = F::fma (-xn, pp4, head);
        da = tail + F::fma (-xn, pp4, head - a);
    }
    else
    {
        n = reduceLarge (x, a, da) & 1;
    }
    const double sum = a + da;
    da = std::abs (a) > std::abs (da) ? (a - sum) + da : (da - sum) + a;
    return T::reduced (sum, da, n);
}

// The library's e_exp.c: x = (k + r') ln2 / 128, exp x = 2^(k/128) exp r, 2^(k/128) from the
// table and exp r - 1 from a polynomial.
constexpr double invLn2N = 0x1.71547652b82fep+7;
constexpr double negLn2HighN = -0x1.62e42fefa0000p-8;
constexpr double negLn2LowN = -0x1.cf79abc9e3b3ap-47;
constexpr double c2 = 0x1.ffffffffffdbdp-2;
constexpr double c3 = 0x1.555555555543cp-3;
constexpr double c4 = 0x1.55555cf172b91p-5;
constexpr double c5 = 0x1.1111167a4d017p-7;

// Results near overflow or in the subnormal range, scaled on the way so no step rounds twice.
template <class F>
[[gnu::always_inline]] inline double expScaled (double tmp, uint64_t sbits, uint64_t ki) noexcept
{
    if ((ki & 0x80000000u) == 0)
    {
        const double scale = doubleOf (sbits - (1009ull << 52));
        return 0x1p1009 * F::fma (scale, tmp, scale);
    }
    const double scale = doubleOf (sbits + (1022ull << 52));
    const double st = scale * tmp;
    double y = scale + st;
    if (y < 1.0)
    {
        const double lo = (scale - y) + st;
        const double hi = 1.0 + y;
        const double rest = ((1.0 - hi) + y) + lo;
        y = (hi + rest) - 1.0;
        if (y == 0.0)
            y = 0.0;
    }
    return 0x1p-1022 * y;
}

template <class F>
[[gnu::always_inline]] inline double expOf (double x) noexcept
{
    const uint64_t bits = bitsOf (x);
    uint32_t top = (uint32_t) (bits >> 52) & 0x7ffu;
    if (top - 0x3c9u >= 0x3fu)
    {
        // Below 2^-54, from 512 up, infinities and NaN.
        if ((int32_t) (top - 0x3c9u) < 0)
            return 1.0 + x;
        if (top >= 0x409u)
        {
            if (bits == 0xfff0000000000000u)
                return 0.0;
            if (top >= 0x7ffu)
                return 1.0 + x;
            return (bits >> 63) != 0 ? 0.0 : HUGE_VAL;
        }
        top = 0;
    }
    const double z = F::fma (x, invLn2N, toInt);
    const uint64_t ki = bitsOf (z);
    const double kd = z - toInt;
    const double r = F::fma (kd, negLn2LowN, F::fma (kd, negLn2HighN, x));
    const size_t index = 2 * (size_t) (ki % 128u);
    const double tail = doubleOf (ExactMathTables::exponential[index]);
    const uint64_t sbits = ExactMathTables::exponential[index + 1] + (ki << 45);
    const double r2 = r * r;
    const double tmp = F::fma (r2 * r2, F::fma (r, c5, c4), F::fma (F::fma (r, c3, c2), r2, r + tail));
    if (top == 0)
        return expScaled<F> (tmp, sbits, ki);
    const double scale = doubleOf (sbits);
    return F::fma (scale, tmp, scale);
}

[[gnu::target ("fma")]] double sinHardware (double x) noexcept { return sinOf<HardwareFma> (x); }
[[gnu::target ("fma")]] double cosHardware (double x) noexcept { return cosOf<HardwareFma> (x); }
[[gnu::target ("fma")]] double tanHardware (double x) noexcept { return tanOf<HardwareFma> (x); }
[[gnu::target ("fma")]] double expHardware (double x) noexcept { return expOf<HardwareFma> (x); }
double sinSoftware (double x) noexcept { return sinOf<SoftwareFma> (x); }
double cosSoftware (double x) noexcept { return cosOf<SoftwareFma> (x); }
double tanSoftware (double x) noexcept { return tanOf<SoftwareFma> (x); }
double expSoftware (double x) noexcept { return expOf<SoftwareFma> (x); }

// Set on first use, from any thread: all of them store the same pointer, so no lock is needed.
std::atomic<const ExactMath::Kernels*> chosenKernels { nullptr };

const ExactMath::Kernels& kernels() noexcept
{
    const ExactMath::Kernels* chosen = chosenKernels.load (std::memory_order_relaxed);
    if (chosen == nullptr)
    {
        chosen = ExactMath::hasFma() ? &ExactMath::hardware : &ExactMath::software;
        chosenKernels.store (chosen, std::memory_order_relaxed);
    }
    return *chosen;
}

// Double-double arithmetic for twoToThe: (high, low) with |low| at most half an ulp of high.
struct Pair
{
    double high;
    double low;
};

Pair normalised (double high, double low) noexcept
{
    Pair p;
    twoSum (high, low, p.high, p.low);
    return p;
}

Pair times (Pair a, Pair b) noexcept
{
    double p, e;
    twoProduct (a.high, b.high, p, e);
    return normalised (p, e + (a.high * b.low + a.low * b.high));
}

Pair dividedBy (Pair a, int k) noexcept
{
    const double q = a.high / k;
    double p, e;
    twoProduct (q, (double) k, p, e);
    return normalised (q, (((a.high - p) - e) + a.low) / k);
}
} // namespace

const ExactMath::Kernels ExactMath::hardware = { &sinHardware, &cosHardware, &tanHardware, &expHardware };
const ExactMath::Kernels ExactMath::software = { &sinSoftware, &cosSoftware, &tanSoftware, &expSoftware };

bool ExactMath::hasFma() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("fma");
}

double ExactMath::fusedMultiplyAdd (double a, double b, double c) noexcept
{
    return emulatedFma (a, b, c);
}

double ExactMath::sin (double x) noexcept
{
    const double y = kernels().sin (x);
    PROBE (sin, x, y);
    return y;
}

double ExactMath::cos (double x) noexcept
{
    const double y = kernels().cos (x);
    PROBE (cos, x, y);
    return y;
}

double ExactMath::tan (double x) noexcept
{
    const double y = kernels().tan (x);
    PROBE (tan, x, y);
    return y;
}

double ExactMath::exp (double x) noexcept
{
    const double y = kernels().exp (x);
    PROBE (exp, x, y);
    return y;
}

double ExactMath::twoToThe (double y) noexcept
{
    if (! (y < 1024.0))
        return y + HUGE_VAL;
    // 2^y = 2^k e^t, t = (y - k) ln 2 within ln 2 / 2, y - k exact; e^t by its series to 27
    // terms, 2^-110 of it, all in pairs of doubles: only a value within 2^-104 of halfway
    // between two doubles could round the wrong way.
    const double k = std::floor (y + 0.5);
    const double f = y - k;
    constexpr Pair ln2 = { 0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56 };
    double th, tl;
    twoProduct (f, ln2.high, th, tl);
    const Pair t = normalised (th, tl + f * ln2.low);
    Pair series = { 1.0, 0.0 };
    for (int n = 27; n >= 1; --n)
    {
        const Pair term = dividedBy (times (t, series), n);
        double s, e;
        twoSum (1.0, term.high, s, e);
        series = normalised (s, e + term.low);
    }
    const double rounded = series.high + series.low;
    const double result = doubleOf (bitsOf (rounded) + ((uint64_t) (int64_t) k << 52));
    PROBE (twoToThe, y, result);
    return result;
}
} // namespace tessel
