#include "audio/FixedBlockAdapter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Serves a run of requests of the given sizes from blocks that count up frame by frame, and
// checks that the frames arrive in order, without gaps or repeats, on both channels, and that
// every block asked for has the adapter's one size.
struct Case
{
    const char* what;
    int blockSize;
    std::vector<int> requests;
};

using FixedBlockAdapterTest = testing::TestWithParam<Case>;

TEST_P (FixedBlockAdapterTest, ServesEveryRequestFromWholeBlocksInOrder)
{
    const auto& c = GetParam();
    FixedBlockAdapter adapter;
    adapter.prepare (2, c.blockSize);

    float next = 0.0f;
    int blocksRendered = 0;
    auto render = [&] (float* const* block, int size) {
        EXPECT_EQ (size, c.blockSize);
        for (int i = 0; i < size; ++i)
        {
            block[0][i] = next;
            block[1][i] = -next;
            next += 1.0f;
        }
        ++blocksRendered;
    };

    int delivered = 0;
    for (int request : c.requests)
    {
        std::vector<float> left ((size_t) request, -1.0f), right ((size_t) request, 1.0f);
        float* destinations[] = { left.data(), right.data() };
        adapter.read (destinations, request, render);
        for (int i = 0; i < request; ++i)
        {
            ASSERT_EQ (left[(size_t) i], (float) (delivered + i)) << c.what << ", frame " << delivered + i;
            ASSERT_EQ (right[(size_t) i], -(float) (delivered + i)) << c.what << ", frame " << delivered + i;
        }
        delivered += request;
        // Never more than one block ahead of what was asked for.
        EXPECT_LT (blocksRendered * c.blockSize - delivered, c.blockSize) << c.what;
        EXPECT_GE (blocksRendered * c.blockSize, delivered) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Quanta, FixedBlockAdapterTest,
    testing::Values (Case { "quantum equal to the block", 512, { 512, 512, 512 } },
                     Case { "quantum twice the block", 512, { 1024, 1024 } },
                     Case { "quantum half the block", 512, { 256, 256, 256, 256, 256 } },
                     Case { "quantum that divides nothing", 512, { 1000, 1000, 1000, 1000 } },
                     Case { "quantum changing between calls", 256, { 100, 1024, 7, 300, 2048, 1 } },
                     Case { "an empty request", 128, { 0, 64, 0, 64 } }),
    [] (const testing::TestParamInfo<Case>& param) { return "case" + std::to_string (param.index); });

TEST (FixedBlockAdapter, ResetDropsTheFramesOfTheLastBlock)
{
    FixedBlockAdapter adapter;
    adapter.prepare (1, 4);
    float value = 0.0f;
    auto render = [&] (float* const* block, int size) {
        for (int i = 0; i < size; ++i)
            block[0][i] = ++value;
    };

    float out[3];
    float* destinations[] = { out };
    adapter.read (destinations, 3, render);
    adapter.reset();
    adapter.read (destinations, 1, render);
    // A fresh block, not the fourth frame of the first one.
    EXPECT_EQ (out[0], 5.0f);
}
} // namespace
