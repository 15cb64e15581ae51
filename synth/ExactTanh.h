#pragma once

namespace tessel
{
// The hyperbolic tangent of floats, giving the very float std::tanh (float) gives with this
// system's C library, for every float (NaN, infinities, subnormals, signed zeros included) and
// whether or not subnormals are flushed, many values at once. The library's float tanh is not
// correctly rounded (about one float in thirty differs from the nearest one, some by several
// steps), so no approximation plus rounding test could match it; instead the kernels take the
// library's own float operations, one for one and in its order, lane by lane, with selections
// in place of its branches. Every float is checked against the library by scripts/exact-tanh.sh.
class ExactTanh
{
public:
    // out[i] = std::tanh (in[i]) for 0 <= i < count; out may be in.
    using Kernel = void (*) (const float* in, float* out, int count) noexcept;
    static void tanhSse2 (const float* in, float* out, int count) noexcept;
    // Only where hasAvx2().
    static void tanhAvx2 (const float* in, float* out, int count) noexcept;
    // tanhAvx2 where the processor has AVX2, else tanhSse2; the two give the same floats.
    static void tanh (const float* in, float* out, int count) noexcept;
    static bool hasAvx2() noexcept;

    // One value, for work that comes a sample at a time.
    static float tanh (float x) noexcept;
};
} // namespace tessel
