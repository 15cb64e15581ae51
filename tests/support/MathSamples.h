#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// Fixed arguments for ExactMath's functions, the same on every system: the edges of each of
// glibc's ways and reductions, and a spread through every range, each from its index alone.
// The tests hash ExactMath's results over them against glibc's hashes recorded once in
// tests/core/GlibcReference.h; scripts/exact-math.sh draws many more of the same kinds.
namespace testing_support
{
enum class MathFunction
{
    sin,
    cos,
    tan,
    exp
};

inline uint64_t bitsOfDouble (double x) noexcept
{
    uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

inline double doubleOfBits (uint64_t b) noexcept
{
    double x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

inline uint64_t splitMix (uint64_t x) noexcept
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Folds one result into a hash that depends on every bit and on the order.
inline uint64_t hashStep (uint64_t hash, uint64_t bits) noexcept
{
    return splitMix (hash ^ bits);
}

struct MathRange
{
    double low;
    double high;
};

// Where the arguments go, by magnitude: each of the library's ways, the reaches of the
// program's own arguments at their heaviest, and beyond.
inline std::vector<MathRange> mathRanges (MathFunction f)
{
    switch (f)
    {
        case MathFunction::sin:
        case MathFunction::cos:
            return { { 0x1p-1074, 0x1p-26 }, { 0x1p-26, 0.126 }, { 0.126, 0.855469 }, { 0.855469, 2.426265 },
                     { 2.426265, 200.0 }, { 200.0, 1e6 }, { 1e6, 105414350.0 }, { 105414350.0, 0x1p1023 } };
        case MathFunction::tan:
            return { { 0x1p-1074, 1.259e-8 }, { 1.259e-8, 0.0608 }, { 0.0608, 0.787 }, { 0.787, 1.5707963267948966 },
                     { 1.5707963267948966, 25.0 }, { 25.0, 1e8 }, { 1e8, 0x1p1023 } };
        case MathFunction::exp:
            return { { 0x1p-1074, 0x1p-54 }, { 0x1p-54, 1e-3 }, { 1e-3, 10.0 }, { 10.0, 512.0 }, { 512.0, 760.0 } };
    }
    return {};
}

// The bounds between the library's ways and within its reductions, where an off-by-one in a
// comparison or a table index would show.
inline std::vector<double> mathEdges (MathFunction f)
{
    std::vector<double> edges;
    switch (f)
    {
        case MathFunction::sin:
        case MathFunction::cos:
            edges = { 0x1p-27, 0x1p-26, 0.126, doubleOfBits (0x3feb600000000000ull), doubleOfBits (0x400368fd00000000ull),
                      doubleOfBits (0x419921fb00000000ull), 0x1p1023 };
            for (int i = 1; i < 110; ++i)
                edges.push_back ((i - 0.5) / 128.0);
            for (int n = 1; n < 400; ++n)
                edges.push_back (n * 1.5707963267948966);
            break;
        case MathFunction::tan:
            edges = { 1.259e-8, 0.0608, 0.787, 25.0, 1e8, 0x1p1023 };
            for (int i = 0; i < 187; ++i)
                edges.push_back ((i + 15.5) / 256.0);
            for (int n = 1; n < 400; ++n)
                edges.push_back (n * 1.5707963267948966);
            for (int n = 1; n < 400; ++n)
                edges.push_back ((n + 0.5) * 1.5707963267948966);
            break;
        case MathFunction::exp:
            edges = { 0x1p-54, 512.0, 1024.0, 709.782712893384, -708.3964185322641, -745.1332191019411, -744.44007192138122 };
            for (int k = -300; k < 300; ++k)
                edges.push_back ((k + 0.5) * 0.0054152123481245725);
            break;
    }
    return edges;
}

// Argument i of function f: first the edges, each with its neighbours up to 16 steps either
// way and both signs, then arguments spread evenly over the doubles of each range (so evenly
// over the binades), from their bit patterns alone.
inline double mathArgument (MathFunction f, uint64_t i)
{
    static const std::vector<double> edges[4] = { mathEdges (MathFunction::sin), mathEdges (MathFunction::cos),
                                                  mathEdges (MathFunction::tan), mathEdges (MathFunction::exp) };
    static const std::vector<MathRange> ranges[4] = { mathRanges (MathFunction::sin), mathRanges (MathFunction::cos),
                                                      mathRanges (MathFunction::tan), mathRanges (MathFunction::exp) };
    const auto& e = edges[(int) f];
    const uint64_t perEdge = 66;
    if (i < e.size() * perEdge)
    {
        const double edge = e[i / perEdge];
        const auto step = (int64_t) (i % perEdge / 2) - 16;
        const double x = doubleOfBits ((uint64_t) ((int64_t) bitsOfDouble (edge) + step));
        return i % 2 == 0 ? x : -x;
    }
    const auto& r = ranges[(int) f];
    const uint64_t random = splitMix (i * 0x632be59bd9b4e019ull + (uint64_t) f);
    const MathRange& range = r[random % r.size()];
    const uint64_t low = bitsOfDouble (range.low);
    const uint64_t span = bitsOfDouble (range.high) - low;
    const double x = doubleOfBits (low + splitMix (random) % span);
    return (random >> 40) % 2 == 0 ? x : -x;
}
} // namespace testing_support
