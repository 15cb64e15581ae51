#include "synth/ExactTanh.h"

#include "GlibcReference.h"
#include "support/MathSamples.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Every tanh the kernels give is compared, bit for bit, with glibc's tanhf, with subnormals kept
// and with subnormals flushed as the audio thread runs. The regular suite tries a fixed sample
// of every binade (its first and last floats and a stride through the rest, about 190 million
// floats per mode): every kernel must give the first one's floats, whose hash must be the one
// recorded from glibc in tests/core/GlibcReference.h, so it holds on every system (with
// SEROVIN_RECORD_GLIBC set it prints the C library's hashes instead). scripts/exact-tanh.sh sets
// SEROVIN_TANH_EVERY_FLOAT for all 2^32 of them, each compared with the C library's own, on
// every core: that long check belongs on glibc.
namespace
{
using tessel::ExactTanh;

constexpr uint32_t binadeLength = 1u << 23;
constexpr uint32_t edge = 2048;
constexpr uint32_t stride = 23;
constexpr int chunkLength = 4096;

bool recording()
{
    return std::getenv ("SEROVIN_RECORD_GLIBC") != nullptr;
}

bool everyFloat()
{
    const char* text = std::getenv ("SEROVIN_TANH_EVERY_FLOAT");
    return text != nullptr && std::atoi (text) > 0;
}

int threadCount()
{
    const char* text = std::getenv ("SEROVIN_TANH_THREADS");
    if (text != nullptr && std::atoi (text) > 0)
        return std::atoi (text);
    return (int) std::clamp (std::thread::hardware_concurrency(), 1u, 4u);
}

float floatOf (uint32_t bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

uint32_t bitsOf (float f)
{
    uint32_t b;
    std::memcpy (&b, &f, sizeof b);
    return b;
}

void oneAtATime (const float* in, float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = ExactTanh::tanh (in[i]);
}

struct KernelCase
{
    const char* name;
    ExactTanh::Kernel kernel;
    bool available;
};

const KernelCase kernels[] = {
    { "Sse2", &ExactTanh::tanhSse2, true },
    { "Avx2", &ExactTanh::tanhAvx2, ExactTanh::hasAvx2() },
    { "Dispatched", static_cast<ExactTanh::Kernel> (&ExactTanh::tanh), true },
    { "OneAtATime", &oneAtATime, true },
};
constexpr int kernelCount = (int) (sizeof (kernels) / sizeof (kernels[0]));

struct Tally
{
    uint64_t inputs = 0;
    uint64_t differing[kernelCount] {};
    // Per kernel, and last the C library's: the sum over the chunks of each chunk's hash, which
    // no order of the threads changes.
    uint64_t hashes[kernelCount + 1] {};
    std::vector<std::string> examples;
};

uint64_t chunkHash (uint64_t n, const float* values, int count)
{
    uint64_t hash = testing_support::splitMix (n);
    for (int i = 0; i < count; ++i)
        hash = testing_support::hashStep (hash, bitsOf (values[i]));
    return hash;
}

// Chunk n of the inputs: of every float, or of the sample, whose chunks each stay in one binade.
struct Inputs
{
    bool all;

    uint64_t chunks() const
    {
        return all ? (1ull << 32) / chunkLength : 512ull * chunksPerBinade();
    }

    static uint64_t chunksPerBinade()
    {
        const uint64_t perBinade = 2 * edge + (binadeLength - 2 * edge + stride - 1) / stride;
        return (perBinade + chunkLength - 1) / chunkLength;
    }

    // Fills `bits` and returns how many it holds.
    int fill (uint64_t n, uint32_t* bits) const
    {
        if (all)
        {
            for (int i = 0; i < chunkLength; ++i)
                bits[i] = (uint32_t) (n * chunkLength + (uint64_t) i);
            return chunkLength;
        }
        const auto binade = (uint32_t) (n / chunksPerBinade()) << 23;
        const uint64_t first = (n % chunksPerBinade()) * chunkLength;
        int count = 0;
        for (uint64_t j = first; j < first + chunkLength; ++j)
        {
            uint64_t mantissa;
            if (j < edge)
                mantissa = j;
            else if (j < 2 * edge)
                mantissa = binadeLength - 2 * edge + j;
            else if (edge + (j - 2 * edge) * stride < binadeLength - edge)
                mantissa = edge + (j - 2 * edge) * stride;
            else
                break;
            bits[count++] = binade | (uint32_t) mantissa;
        }
        return count;
    }
};

// Runs every kernel over the inputs on `threads` threads, each with the flushing mode asked for,
// against the first kernel's floats, or over every float against the C library's.
Tally check (const Inputs& inputs, bool flushSubnormals, int threads)
{
    std::atomic<uint64_t> next { 0 };
    std::mutex merging;
    Tally total;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&] {
            const unsigned int mode = _mm_getcsr();
            if (flushSubnormals)
                _mm_setcsr (mode | 0x8040); // flush-to-zero and denormals-are-zero
            Tally mine;
            std::vector<uint32_t> bits (chunkLength);
            std::vector<float> in (chunkLength), expected (chunkLength), got (chunkLength);
            for (uint64_t n = next++; n < inputs.chunks(); n = next++)
            {
                const int count = inputs.fill (n, bits.data());
                for (int i = 0; i < count; ++i)
                    in[(size_t) i] = floatOf (bits[(size_t) i]);
                if (inputs.all || recording())
                {
                    for (int i = 0; i < count; ++i)
                        expected[(size_t) i] = std::tanh (in[(size_t) i]);
                    mine.hashes[kernelCount] += chunkHash (n, expected.data(), count);
                }
                else
                {
                    kernels[0].kernel (in.data(), expected.data(), count);
                }
                mine.inputs += (uint64_t) count;
                for (int k = 0; k < kernelCount; ++k)
                {
                    if (! kernels[k].available)
                        continue;
                    kernels[k].kernel (in.data(), got.data(), count);
                    mine.hashes[k] += chunkHash (n, got.data(), count);
                    for (int i = 0; i < count; ++i)
                    {
                        if (bitsOf (got[(size_t) i]) == bitsOf (expected[(size_t) i]))
                            continue;
                        ++mine.differing[k];
                        if (mine.examples.size() < 10)
                        {
                            std::ostringstream text;
                            text << kernels[k].name << ": tanh (" << std::hexfloat << in[(size_t) i] << ") = "
                                 << got[(size_t) i] << " instead of " << expected[(size_t) i];
                            mine.examples.push_back (text.str());
                        }
                    }
                }
            }
            _mm_setcsr (mode);
            const std::lock_guard<std::mutex> lock (merging);
            total.inputs += mine.inputs;
            for (int k = 0; k < kernelCount; ++k)
                total.differing[k] += mine.differing[k];
            for (int k = 0; k <= kernelCount; ++k)
                total.hashes[k] += mine.hashes[k];
            for (auto& e : mine.examples)
                if (total.examples.size() < 10)
                    total.examples.push_back (std::move (e));
        });
    for (auto& worker : workers)
        worker.join();
    return total;
}

struct ModeCase
{
    const char* name;
    bool flushSubnormals;
};

void PrintTo (const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

using ExactTanhFloats = testing::TestWithParam<ModeCase>;
} // namespace

TEST_P (ExactTanhFloats, EveryKernelGivesTheLibrarysBits)
{
    const bool all = everyFloat() && ! recording();
    const int threads = threadCount();
    const auto tally = check (Inputs { all }, GetParam().flushSubnormals, threads);
    if (recording())
    {
        std::cout << "reference: constexpr uint64_t tanhSampleHash" << GetParam().name << " = 0x" << std::hex
                  << tally.hashes[kernelCount] << std::dec << "u;\n";
        return;
    }
    for (const auto& e : tally.examples)
        ADD_FAILURE() << e;
    if (! all)
    {
        const uint64_t glibcs = GetParam().flushSubnormals ? glibc_reference::tanhSampleHashSubnormalsFlushed
                                                           : glibc_reference::tanhSampleHashSubnormalsKept;
        for (int k = 0; k < kernelCount; ++k)
        {
            if (kernels[k].available)
            {
                EXPECT_EQ (tally.hashes[k], glibcs) << kernels[k].name << ": not glibc's floats";
            }
        }
    }

    std::cout << "  " << tally.inputs << " floats (" << (all ? "every float" : "the sample") << ", subnormals "
              << (GetParam().flushSubnormals ? "flushed" : "kept") << ", " << threads << " threads)\n";
    for (int k = 0; k < kernelCount; ++k)
    {
        if (! kernels[k].available)
        {
            std::cout << "  " << std::setw (10) << kernels[k].name << ": not on this processor\n";
            continue;
        }
        EXPECT_EQ (tally.differing[k], 0u) << kernels[k].name;
        std::cout << "  " << std::setw (10) << kernels[k].name << ": " << tally.differing[k]
                  << (all ? " differ from the library" : " differ from the first kernel")
                  << ", none from a fallback (the kernels compute every float)\n";
    }
}

INSTANTIATE_TEST_SUITE_P (Modes, ExactTanhFloats,
                          testing::Values (ModeCase { "SubnormalsKept", false }, ModeCase { "SubnormalsFlushed", true }),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (ExactTanh, EveryLengthAndPlaceGivesTheOneValueBits)
{
    // The lanes that do not fill a whole vector, in place and apart, at every start in a
    // vector's width, give what tanh gives one value at a time (checked against glibc above);
    // the floats around them stay untouched.
    std::mt19937 random (24);
    std::vector<float> source (200);
    for (auto& x : source)
        x = floatOf ((uint32_t) random());
    for (const auto& k : kernels)
    {
        if (! k.available)
            continue;
        for (int offset = 0; offset < 16; ++offset)
            for (int count = 0; count <= 70; ++count)
            {
                std::vector<float> apart (source.size(), -7.0f), inPlace = source;
                k.kernel (source.data() + offset, apart.data() + offset, count);
                k.kernel (inPlace.data() + offset, inPlace.data() + offset, count);
                for (int i = 0; i < (int) source.size(); ++i)
                {
                    const bool inside = i >= offset && i < offset + count;
                    const float x = source[(size_t) i];
                    const uint32_t expected = bitsOf (inside ? ExactTanh::tanh (x) : x);
                    ASSERT_EQ (bitsOf (inPlace[(size_t) i]), expected) << k.name << " at " << i << " of " << offset << "+" << count;
                    if (inside)
                        ASSERT_EQ (bitsOf (apart[(size_t) i]), expected) << k.name << " at " << i << " of " << offset << "+" << count;
                    else
                        ASSERT_EQ (apart[(size_t) i], -7.0f) << k.name << " wrote " << i << " of " << offset << "+" << count;
                }
            }
    }
}
