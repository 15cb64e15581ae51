#include "sim/Engine.h"
#include "sim/Scales.h"
#include "sim/Xorshift32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using tessel::Engine;
using tessel::NoteEvent;
using tessel::xorshift32;

namespace tessel
{
void PrintTo (const NoteEvent& e, std::ostream* os)
{
    *os << "{" << e.note << ", " << e.length << ", " << e.step << ", " << e.weight << "}";
}
} // namespace tessel

namespace
{
std::vector<int> orderOf (const Engine& e)
{
    return { e.order.begin(), e.order.begin() + e.stepCount };
}

void expectDistinctNotesAndWeights (const Engine& e)
{
    std::set<int> notes, weights;
    for (int i = 0; i < e.stepCount; ++i)
    {
        notes.insert (e.steps[static_cast<size_t> (i)].note);
        weights.insert (e.steps[static_cast<size_t> (i)].weight);
    }
    EXPECT_EQ (static_cast<int> (notes.size()), e.stepCount);
    EXPECT_EQ (static_cast<int> (weights.size()), e.stepCount);
}

NoteEvent eventNumber (int i)
{
    return { 48 + i, i + 1, i % 16, i + 1 };
}
} // namespace

TEST (PatternEngine, GeneratorStepFromOneAndEngineDrawFromZero)
{
    EXPECT_EQ (xorshift32 (1u), 270369u);
    EXPECT_EQ (xorshift32 (0u), 0u);

    Engine e (1);
    e.shuffled = false;
    e.rng = 0;
    const NoteEvent event = e.next (1, 0.0f, false);
    EXPECT_EQ (e.rng, 270369u);
    EXPECT_EQ (event.step, static_cast<int> (270369u % 8u));
}

TEST (PatternEngine, SeedOneBuildsTheKnownPatternAndOrder)
{
    Engine e (1);
    EXPECT_EQ (e.poolSize(), 10);
    const int pool[] = { 48, 50, 52, 55, 57, 60, 62, 64, 67, 69 };
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (e.poolNote (i), pool[i]) << i;

    const tessel::Step expected[] = { { 55, 8 }, { 50, 7 }, { 48, 15 }, { 52, 11 },
                                      { 62, 9 }, { 64, 2 }, { 67, 13 }, { 60, 1 } };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (e.steps[static_cast<size_t> (i)].note, expected[i].note) << i;
        EXPECT_EQ (e.steps[static_cast<size_t> (i)].weight, expected[i].weight) << i;
    }
    EXPECT_EQ (orderOf (e), (std::vector<int> { 3, 7, 1, 4, 2, 5, 6, 0 }));
    EXPECT_EQ (e.seed, 1u);
    EXPECT_EQ (Engine (0).seed, 1u);
}

TEST (PatternEngine, WalksTheShuffledOrderThenStartsANewCycle)
{
    Engine e (1);
    std::vector<int> stepsPlayed;
    for (int i = 0; i < 8; ++i)
        stepsPlayed.push_back (e.next (1, 0.0f, false).step);
    EXPECT_EQ (stepsPlayed, (std::vector<int> { 3, 7, 1, 4, 2, 5, 6, 0 }));

    Engine first (1);
    EXPECT_EQ (first.next (1, 0.0f, false), (NoteEvent { 52, 11, 3, 11 }));

    const auto oldOrder = orderOf (e);
    const NoteEvent ninth = e.next (1, 0.0f, false);
    const auto newOrder = orderOf (e);
    EXPECT_NE (newOrder, oldOrder);
    EXPECT_TRUE (std::is_permutation (newOrder.begin(), newOrder.end(), oldOrder.begin()));
    EXPECT_EQ (ninth.step, newOrder[0]);
    EXPECT_EQ (e.cursor, 1);
}

TEST (PatternEngine, MultiplierIsClampedToOneToFour)
{
    const struct { int multiplier; int factor; } cases[] = { { -3, 1 }, { 0, 1 }, { 1, 1 }, { 3, 3 }, { 4, 4 }, { 9, 4 } };
    for (const auto& c : cases)
    {
        Engine e (1);
        const NoteEvent event = e.next (c.multiplier, 0.0f, false);
        EXPECT_EQ (event.length, 11 * c.factor) << c.multiplier;
        EXPECT_EQ (event.weight, 11 * c.factor) << c.multiplier;
        EXPECT_EQ (event.note, 52);
    }
}

TEST (PatternEngine, MutationDrawsOnlyWithAPositiveChance)
{
    Engine never (1);
    const uint32_t before = never.rng;
    for (int i = 0; i < 8; ++i)
        never.next (2, 0.0f, false);
    EXPECT_EQ (never.rng, before);

    Engine always (1);
    const uint32_t start = always.rng;
    const NoteEvent event = always.next (1, 1.0f, false);
    // One draw decides to mutate, two more pick the note and the weight exchange;
    // the event carries the step as it is after the mutation.
    EXPECT_EQ (always.rng, xorshift32 (xorshift32 (xorshift32 (start))));
    EXPECT_EQ (event.note, always.steps[3].note);
    EXPECT_EQ (event.weight, always.steps[3].weight);

    for (int i = 0; i < 200; ++i)
        always.next (1, 1.0f, false);
    expectDistinctNotesAndWeights (always);
}

TEST (PatternEngine, MutationPicksAFreeNoteAndExchangesAWeight)
{
    Engine e (1);
    const auto before = e.steps;
    const uint32_t x1 = xorshift32 (e.rng);
    const uint32_t x2 = xorshift32 (x1);
    e.mutate (0);

    // Candidates are walked from pool entry x1 mod 10, skipping notes other steps hold.
    int expectedNote = 0;
    for (int c = 0; c < 10; ++c)
    {
        const int candidate = e.poolNote (static_cast<int> ((x1 % 10u + static_cast<uint32_t> (c)) % 10u));
        bool taken = false;
        for (int j = 1; j < 8; ++j)
            taken = taken || before[static_cast<size_t> (j)].note == candidate;
        if (! taken)
        {
            expectedNote = candidate;
            break;
        }
    }
    EXPECT_EQ (e.steps[0].note, expectedNote);

    const int other = static_cast<int> (1 + x2 % 7u) % 8;
    EXPECT_EQ (e.steps[0].weight, before[static_cast<size_t> (other)].weight);
    EXPECT_EQ (e.steps[static_cast<size_t> (other)].weight, before[0].weight);
    EXPECT_EQ (e.rng, x2);
    expectDistinctNotesAndWeights (e);
}

TEST (PatternEngine, SingleStepRedrawsItsWeight)
{
    Engine e (1);
    e.stepCount = 1;
    e.reseed (1);
    const uint32_t x1 = xorshift32 (e.rng);
    const uint32_t x2 = xorshift32 (x1);
    e.mutate (0);
    EXPECT_EQ (e.steps[0].note, e.poolNote (static_cast<int> (x1 % 10u)));
    EXPECT_EQ (e.steps[0].weight, static_cast<int> (x2 % 16u) + 1);
    EXPECT_EQ (e.rng, x2);

    for (int i = 0; i < 50; ++i)
    {
        const NoteEvent event = e.next (1, 1.0f, false);
        EXPECT_EQ (event.step, 0);
        EXPECT_GE (event.weight, 1);
        EXPECT_LE (event.weight, 16);
    }
}

TEST (PatternEngine, ChromaticSixteenStepsFourOctavesUsesFortyEightNotes)
{
    for (int transpose : { 0, 7 })
    {
        Engine e (1);
        e.stepCount = 16;
        e.scale = 5;
        e.octaves = 4;
        e.transpose = transpose;
        e.reseed (1);
        ASSERT_EQ (e.poolSize(), 48);
        for (int i = 0; i < 48; ++i)
            EXPECT_EQ (e.poolNote (i), 48 + transpose + i);
        expectDistinctNotesAndWeights (e);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_GE (e.steps[static_cast<size_t> (i)].note, 48 + transpose);
            EXPECT_LE (e.steps[static_cast<size_t> (i)].note, 95 + transpose);
        }
    }
}

TEST (PatternEngine, PoolGrowsToGiveEveryStepItsOwnNote)
{
    Engine e (1);
    e.stepCount = 16;
    e.scale = 2;
    e.octaves = 1;
    // 16 steps on a five-note scale need four octaves.
    EXPECT_EQ (e.poolSize(), 20);
    EXPECT_EQ (e.poolNote (19), 48 + 36 + 9);
}

TEST (PatternEngine, RandomPickingLeavesTheCursorAlone)
{
    Engine e (1);
    e.shuffled = false;
    uint32_t state = e.rng;
    for (int i = 0; i < 20; ++i)
    {
        state = xorshift32 (state);
        EXPECT_EQ (e.next (1, 0.0f, false).step, static_cast<int> (state % 8u));
    }
    EXPECT_EQ (e.cursor, 0);
}

TEST (PatternEngine, LoopCapturesEightEventsAndReplaysThem)
{
    Engine e (1);
    e.setLoopLength (8);
    std::vector<NoteEvent> played;
    for (int i = 0; i < 8; ++i)
        played.push_back (e.next (2, 0.5f, true));
    EXPECT_EQ (e.historyCount, 8);
    EXPECT_EQ (e.loopCount, 8);

    const uint32_t rngBefore = e.rng;
    const int cursorBefore = e.cursor;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (e.next (2, 1.0f, true), played[static_cast<size_t> (i)]) << round << " " << i;
    EXPECT_EQ (e.rng, rngBefore);
    EXPECT_EQ (e.cursor, cursorBefore);
    EXPECT_EQ (e.historyCount, 8);

    e.setLoopLength (0);
    e.next (2, 0.5f, false);
    EXPECT_NE (e.rng, rngBefore);

    e.setLoopLength (8);
    EXPECT_EQ (e.loopCount, 8);
    e.reseed (1);
    EXPECT_EQ (e.loopCount, 0);
    EXPECT_EQ (e.historyCount, 0);
    EXPECT_EQ (e.loopLength, 8);
}

TEST (PatternEngine, RecordRemembersOnlyWhileNoLoopIsCaptured)
{
    Engine e (1);
    e.next (1, 0.0f, false);
    EXPECT_EQ (e.historyCount, 0);
    const NoteEvent event = e.next (1, 0.0f, true);
    EXPECT_EQ (e.historyCount, 1);
    EXPECT_EQ (e.history[0], event);
}

TEST (PatternEngine, SeventeenthEventDropsTheOldest)
{
    Engine e (1);
    for (int i = 0; i < 17; ++i)
        e.remember (eventNumber (i));
    EXPECT_EQ (e.historyCount, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (e.history[static_cast<size_t> (i)], eventNumber (i + 1));
}

TEST (PatternEngine, TurningLoopingOnCapturesWhatHistoryHolds)
{
    Engine e (1);
    for (int i = 0; i < 5; ++i)
        e.remember (eventNumber (i));
    e.setLoopLength (16);
    ASSERT_EQ (e.loopCount, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (e.loop[static_cast<size_t> (i)], eventNumber (i));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (e.next (1, 0.0f, false), eventNumber (i % 5));

    // From 16 to 8 captures the last five again; from 8 with more history, the last eight.
    for (int i = 5; i < 12; ++i)
        e.history[static_cast<size_t> (i)] = eventNumber (i);
    e.historyCount = 12;
    e.setLoopLength (8);
    ASSERT_EQ (e.loopCount, 8);
    EXPECT_EQ (e.loop[0], eventNumber (4));
    EXPECT_EQ (e.loopPosition, 0);
}

TEST (PatternEngine, ReseedRebuildsThePatternAfterMutations)
{
    Engine e (1);
    for (int i = 0; i < 30; ++i)
        e.next (2, 0.3f, false);
    expectDistinctNotesAndWeights (e);

    e.reseed (1);
    const Engine fresh (1);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (e.steps[static_cast<size_t> (i)].note, fresh.steps[static_cast<size_t> (i)].note);
        EXPECT_EQ (e.steps[static_cast<size_t> (i)].weight, fresh.steps[static_cast<size_t> (i)].weight);
    }
    EXPECT_EQ (orderOf (e), orderOf (fresh));
    EXPECT_EQ (e.rng, fresh.rng);
}

TEST (PatternEngine, ScaleDegreeOfANote)
{
    const struct { int note, transpose, scale, degree; } cases[] = {
        { 52, 0, 2, 2 }, { 53, 0, 2, 5 }, { 50, 2, 2, 0 }, { 50, 14, 2, 0 }, { 49, 200, 2, 5 },
        { 61, 0, 9, 1 }, { 58, 0, -3, 10 }, { 57, 0, -3, 5 }, { 70, 0, 3, 4 }, { 59, 0, 0, 6 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tessel::scaleDegree (c.note, c.transpose, c.scale), c.degree) << c.note << " " << c.transpose << " " << c.scale;
}
