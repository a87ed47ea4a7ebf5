// Pointer queues, the value pool and the selector base's copy and collect steps.
#include <gtest/gtest.h>

#include <vector>

#include "engine/selection/image_value_pool.h"

using namespace Corvane;

namespace {

// A selector whose pool is filled with values of the engine's template sizes.
struct Selector : CImageValueSelector {
    Selector() { EXPECT_EQ(FillPool(624, 7536), kPoolValues); }
};

// Every third value it makes lacks a buffer, as after a failed allocation.
struct ShortOfMemory : CImageValueSelector {
    int made = 0;
    CImageValue* MakeValue(int enrol, int match) override
    {
        CImageValue* v = CImageValueSelector::MakeValue(enrol, match);
        if (++made % 3 == 0) v->edges.Release();
        return v;
    }
};

}  // namespace

TEST(PtrArrayQueue, FirstInFirstOutAndAFullQueueRecyclesItsOldest)
{
    Selector pool;
    CPtrArrayQueue queue(10);
    EXPECT_EQ(queue.Pop(), nullptr);
    std::vector<CImageValue*> values;
    for (int i = 0; i < 11; ++i) {
        values.push_back(pool.Acquire());
        values.back()->frameNumber = static_cast<std::uint32_t>(100 + i);
    }
    EXPECT_EQ(pool.PooledCount(), kPoolValues - 11);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(queue.Push(values[i], &pool));
    EXPECT_EQ(queue.Count(), 10);
    EXPECT_FALSE(queue.Push(values[10], &pool));
    EXPECT_EQ(queue.Count(), 10);
    EXPECT_EQ(pool.PooledCount(), kPoolValues - 10);  // the oldest went back, reset
    EXPECT_EQ(values[0]->frameNumber, 0u);
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(queue.Pop(), values[i]);
    EXPECT_EQ(queue.Pop(), nullptr);
    EXPECT_EQ(queue.Count(), 0);
    // The queue works on after emptying.
    EXPECT_TRUE(queue.Push(values[3], &pool));
    EXPECT_EQ(queue.Pop(), values[3]);
    for (int i = 1; i <= 10; ++i) pool.Recycle(values[i]);
    EXPECT_EQ(pool.PooledCount(), kPoolValues);
}

TEST(ValuePool, AcquireRecycleAndAFullPool)
{
    Selector pool;
    pool.frameCounter = 42;
    std::vector<CImageValue*> taken;
    for (int i = 0; i < kPoolValues; ++i) {
        CImageValue* v = pool.Acquire();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->numbered, 1);
        EXPECT_EQ(v->frameNumber, 42u);
        EXPECT_EQ(v->owner, &pool);
        taken.push_back(v);
    }
    EXPECT_EQ(pool.Acquire(), nullptr);

    CImageValue* v = taken[0];
    v->valid = 1;
    v->irisRadius = 110;
    v->grey.data[7] = 5;
    v->enrolTemplate.data[3] = 8;
    pool.Recycle(v);
    EXPECT_EQ(pool.PooledCount(), 1);
    CImageValue* again = pool.Acquire();
    EXPECT_EQ(again, v);
    EXPECT_EQ(again->valid, 0);
    EXPECT_EQ(again->irisRadius, 0);
    EXPECT_EQ(again->grey.data[7], 5);  // images are kept
    EXPECT_EQ(again->enrolTemplate.data[3], 0);
    for (CImageValue* t : taken) pool.Recycle(t);
    EXPECT_EQ(pool.PooledCount(), kPoolValues);
    pool.Recycle(new CImageValue_Internal(624, 7536));  // a 61st value is deleted, not leaked
    EXPECT_EQ(pool.PooledCount(), kPoolValues);
    pool.Recycle(nullptr);
}

TEST(ValuePool, ValuesMissingABufferAreNeverPooled)
{
    ShortOfMemory pool;
    EXPECT_EQ(pool.FillPool(624, 7536), 40);
    EXPECT_EQ(pool.PooledCount(), 40);
    while (CImageValue* v = pool.Acquire()) {
        EXPECT_TRUE(v->HasAllBuffers());
        delete v;
    }
}

TEST(ValueSelector, TakeAndCopyExchangesTheImagesButNotTheTemplates)
{
    Selector selector;
    selector.frameCounter = 9;
    CImageValue frame(624, 7536);
    frame.focusScore = 21.0;
    frame.enrolment = 1;
    frame.frameNumber = 3;
    std::uint8_t* grey = frame.grey.data;
    std::uint16_t* sums = frame.pairSums.data;
    std::uint8_t* edges = frame.edges.data;
    std::uint8_t* enrol = frame.enrolTemplate.data;

    CImageValue* copy = selector.TakeAndCopy(frame);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->focusScore, 21.0);
    EXPECT_EQ(copy->enrolment, 1);
    EXPECT_EQ(copy->frameNumber, 9u);
    EXPECT_EQ(copy->owner, &selector);
    EXPECT_EQ(copy->grey.data, grey);
    EXPECT_EQ(copy->pairSums.data, sums);
    EXPECT_EQ(copy->edges.data, edges);
    EXPECT_NE(frame.grey.data, grey);
    EXPECT_NE(frame.grey.data, nullptr);
    EXPECT_EQ(frame.enrolTemplate.data, enrol);
    selector.Recycle(copy);

    // With every value in flight nothing is copied.
    std::vector<CImageValue*> all;
    while (CImageValue* v = selector.Acquire()) all.push_back(v);
    EXPECT_EQ(selector.TakeAndCopy(frame), nullptr);
    for (CImageValue* v : all) selector.Recycle(v);
}

TEST(ValueSelector, CollectTakesOneResultOfTheCurrentRun)
{
    Selector selector;
    selector.frameCounter = 50;
    CImageValue next(624, 7536);
    EXPECT_FALSE(selector.Collect(next));

    // A valid result moves its buffers into the receiver.
    CImageValue* valid = selector.Acquire();
    valid->valid = 1;
    valid->irisRadius = 120;
    std::uint8_t* grey = valid->grey.data;
    std::uint8_t* match = valid->matchTemplate.data;
    selector.results.Push(valid, &selector);
    // An invalid one gives its fields only.
    CImageValue* invalid = selector.Acquire();
    invalid->status = kDistanceToCompute;
    selector.results.Push(invalid, &selector);

    ASSERT_TRUE(selector.Collect(next));
    EXPECT_EQ(next.valid, 1);
    EXPECT_EQ(next.irisRadius, 120);
    EXPECT_EQ(next.grey.data, grey);
    EXPECT_EQ(next.matchTemplate.data, match);
    std::uint8_t* nextGrey = next.grey.data;
    ASSERT_TRUE(selector.Collect(next));
    EXPECT_EQ(next.valid, 0);
    EXPECT_EQ(next.status, kDistanceToCompute);
    EXPECT_EQ(next.grey.data, nextGrey);
    EXPECT_EQ(selector.PooledCount(), kPoolValues);

    // Results taken before a Clear never arrive after it: by frame number, and by run even when the new
    // run's counter has passed their frame number.
    CImageValue* early = selector.Acquire();  // frame 50
    early->valid = 1;
    CImageValue* older = selector.Acquire();
    older->valid = 1;
    older->frameNumber = 2;
    selector.Clear();
    EXPECT_EQ(selector.frameCounter.load(), 0u);
    selector.results.Push(early, &selector);
    selector.results.Push(older, &selector);
    selector.frameCounter = 10;
    EXPECT_FALSE(selector.Collect(next));
    EXPECT_FALSE(selector.Collect(next));
    EXPECT_EQ(selector.PooledCount(), kPoolValues);

    // Clear gives waiting results back to the pool.
    selector.results.Push(selector.Acquire(), &selector);
    selector.Clear();
    EXPECT_EQ(selector.results.Count(), 0);
    EXPECT_EQ(selector.PooledCount(), kPoolValues);
}
