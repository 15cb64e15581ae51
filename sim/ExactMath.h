#pragma once

namespace tessel
{
// The double-precision sin, cos, tan and exp of glibc 2.36 on x86-64, bit for bit, for every
// argument, on any system and with any compiler: the sound must not depend on the C library it
// was built with. glibc's are not correctly rounded (no rounding test could tell its doubles),
// so these follow its algorithms operation for operation: its tables (sim/ExactMathTables), its
// constants, its order of evaluation and its fused multiply-adds. Those are the functions glibc
// picks on a processor with FMA, the ones its sound was made with; on a processor without,
// the fused multiply-adds are emulated exactly and give the same doubles.
// scripts/exact-math.sh checks them against the installed library.
class ExactMath
{
public:
    static double sin (double x) noexcept;
    static double cos (double x) noexcept;
    static double tan (double x) noexcept;
    static double exp (double x) noexcept;

    // glibc's pow (2.0, y) for y = n / 12.0, n >= -69 an integer: the double nearest 2^y,
    // which is what glibc gives for every such n (checked for all of them), so a note's pitch
    // 440 * 2^((note - 69) / 12) needs no library.
    static double twoToThe (double y) noexcept;

    // The four functions with the fused multiply-adds done by the processor (only where
    // hasFma()) or emulated; the public ones take the first where they can.
    struct Kernels
    {
        double (*sin) (double) noexcept;
        double (*cos) (double) noexcept;
        double (*tan) (double) noexcept;
        double (*exp) (double) noexcept;
    };
    static const Kernels hardware;
    static const Kernels software;
    static bool hasFma() noexcept;

    // a b + c rounded once, from plain double arithmetic (no underflow nor overflow on the way:
    // |a b| and |c| between 2^-960 and 2^990, or zero).
    static double fusedMultiplyAdd (double a, double b, double c) noexcept;
};
} // namespace tessel
