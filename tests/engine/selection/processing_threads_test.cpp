// The selector's routing and the worker threads' logic, with the scripted algorithm table.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "engine/selection/eye_image_selector.h"
#include "engine/selection/selection_table.h"
#include "fake_algorithm_table.h"

using namespace Corvane;
using namespace SelectionTest;

namespace {

// Polls `done` every millisecond for at most `timeoutMs` (longer under the sanitizers).
template <typename Done>
bool WaitFor(Done done, int timeoutMs = 5000)
{
    using Corvane::testsupport::WaitBound;
    // The deadline is fixed once, before polling starts, so a condition that turns true only after
    // it is reported as a timeout.
    const auto end = std::chrono::steady_clock::now() + WaitBound(std::chrono::milliseconds(timeoutMs));
    while (!done()) {
        // done() is tested before the deadline on every pass, so a condition already true returns
        // true even if the bound has passed.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Each test starts from a reset fake table, the mode 6 parameter table and a prepared selector
// holding its full pool; the outcome cases depend on all three.
class SelectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeTable::Get().Reset();
        ASSERT_TRUE(SelectParameterTable(6));
        // The assertion below relies on Prepare leaving exactly kPoolValues values pooled; every
        // test ends by checking that count again to catch a leaked or lost value.
        selector.Prepare();
        // 70 is the usable-iris minimum that the eye-check cases probe: 69.99 fails and 70.00 is
        // kept.
        selector.qualityThreshold = 70.0;
        ASSERT_EQ(selector.PooledCount(), kPoolValues);
    }

    // Acquire stamps the value with the current frameCounter, so tests set the counter before
    // calling this to choose a frame number; the tag is what the fake table's scripts and template
    // tags are keyed on.
    CImageValue* Value(std::uint32_t tag, bool enrolment, double focus = 25.0)
    {
        CImageValue* v = selector.Acquire();
        v->enrolment = enrolment ? 1 : 0;
        v->modeCode = 6;
        v->scored = 1;
        v->focusScore = focus;
        Tag(*v, tag);
        return v;
    }

    // Drains the result queue in delivery order; the caller must recycle every returned value or
    // the pool-count checks fail.
    std::vector<CImageValue*> TakeResults()
    {
        std::vector<CImageValue*> out;
        while (CImageValue* v = selector.results.Pop()) out.push_back(v);
        return out;
    }

    // Starts both threads and hands "GoodImage" a first value (tag 1) whose extraction takes `sleepMs`;
    // returns once that extraction has begun.
    void StartWithASlowFirstValue(int sleepMs, bool enrolment)
    {
        // Both worker threads must be running before anything is posted, or the slow value would
        // never be extracted.
        ASSERT_TRUE(selector.StartThreads());
        EyeScript slow;
        slow.extractSleepMs = sleepMs;
        FakeTable::Get().Script(1, slow);
        // Once WaitForExtractions(1) returns, the good-image thread is busy inside the 1st
        // extraction, so the values a test posts next wait in its queue.
        selector.goodImage.Post(Value(1, enrolment));
        ASSERT_TRUE(FakeTable::Get().WaitForExtractions(1));
    }

    // Gives back whatever the good-image thread object and the result queue hold.
    void GiveBack()
    {
        // Recycle accepts null, so an empty kept slot is harmless; clearing kept afterwards stops
        // the next case from recycling the same value twice.
        for (CImageValue* v : TakeResults()) selector.Recycle(v);
        selector.Recycle(selector.goodImage.kept);
        selector.goodImage.kept = nullptr;
    }

    // Every locate, extract and pair-check call the selector makes goes through the fake's
    // function table, which is how the scripts steer it and the logs record it.
    CEyeImageSelector selector{&FakeTable::Get().table};
};

enum class Outcome { Dropped, Kept, ToCompute, EyeCheckFailed, Delivered };

EyeInfo Eye(int px, int py, int pr, int ix, int iy, int ir, double usable = 95.0)
{
    EyeInfo e = StandardEye(usable);
    e.pupilX = px;
    e.pupilY = py;
    e.pupilRadius = pr;
    e.irisX = ix;
    e.irisY = iy;
    e.irisRadius = ir;
    return e;
}

// What ProcessGoodValue did with `v` (answer, the values it handed on, the value it kept) for an outcome.
void ExpectOutcome(Outcome outcome, bool answer, const std::vector<CImageValue*>& results, const CImageValue* kept,
                   CImageValue* v, std::uint32_t tag)
{
    // ToCompute and EyeCheckFailed both hand the value on marked invalid with its status set,
    // differing only in the status code; Delivered expects a lone value (pair count 1) whose match
    // template still carries its own tag.
    switch (outcome) {
    case Outcome::Dropped:
        EXPECT_FALSE(answer);
        EXPECT_TRUE(results.empty());
        EXPECT_EQ(kept, nullptr);
        break;
    case Outcome::Kept:
        EXPECT_TRUE(answer);
        EXPECT_TRUE(results.empty());
        EXPECT_EQ(kept, v);
        break;
    case Outcome::ToCompute:
    case Outcome::EyeCheckFailed:
        EXPECT_FALSE(answer);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], v);
        EXPECT_EQ(v->valid, 0);
        EXPECT_EQ(v->statusSet, 1);
        EXPECT_EQ(v->status, outcome == Outcome::ToCompute ? kDistanceToCompute : kDistanceEyeCheckFailed);
        break;
    case Outcome::Delivered:
        EXPECT_TRUE(answer);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], v);
        EXPECT_EQ(v->valid, 1);
        EXPECT_EQ(v->pairCount, 1);
        EXPECT_EQ(TagOfTemplate(v->matchTemplate), tag);
        break;
    }
}

}  // namespace

// Each case scripts the fake for a fresh tag, runs ProcessGoodValue once and checks the answer,
// the results and the kept value; after each case the pool must be full again.
TEST_F(SelectorTest, ProcessGoodValueOutcomesInModeSix)
{
    struct Case {
        const char* name;
        bool enrolment;
        EyeScript script;
        Outcome outcome;
    };
    EyeScript locateFails;
    locateFails.locateResult = kTemplateFailed;
    EyeScript extractFails;
    extractFails.extractResult = kTemplateExtractionFailed;
    const auto extracting = [](EyeInfo eye) {
        EyeScript s;
        s.extracted = eye;
        return s;
    };
    const auto locating = [](EyeInfo eye) {
        EyeScript s;
        s.located = eye;
        return s;
    };
    EyeInfo pupilOnly = StandardEye();
    pupilOnly.irisFound = 0;
    // Worked bounds: an iris centred at x 121 with radius 120 reaches within one pixel of the left
    // edge and is dropped, while at 122 it is kept; a pupil radius of 10 to 90 passes and 9 or 91
    // fails; in these cases an iris 25 pixels right of or below a pupil of radius 20 fails the eye
    // check, while the same offset left or above passes.
    const Case cases[] = {
        {"eye location fails", true, locateFails, Outcome::Dropped},
        {"only the pupil located", true, locating(pupilOnly), Outcome::Dropped},
        {"iris within a pixel of the left edge", true, locating(Eye(121, 240, 40, 121, 240, 120)), Outcome::Dropped},
        {"iris 2 pixels from the left edge", true, locating(Eye(122, 240, 40, 122, 240, 120)), Outcome::Kept},
        {"extraction fails", true, extractFails, Outcome::ToCompute},
        {"iris radius 95", true, extracting(Eye(320, 240, 40, 320, 240, 95)), Outcome::ToCompute},
        {"iris radius 140", true, extracting(Eye(320, 240, 40, 320, 240, 140)), Outcome::ToCompute},
        {"iris radius 96", true, extracting(Eye(320, 240, 40, 320, 240, 96)), Outcome::Kept},
        {"iris radius 139", true, extracting(Eye(320, 240, 40, 320, 240, 139)), Outcome::Kept},
        {"iris radius 93 in enrolment", true, extracting(Eye(320, 240, 40, 320, 240, 93)), Outcome::ToCompute},
        {"iris radius 93 in match", false, extracting(Eye(320, 240, 40, 320, 240, 93)), Outcome::Delivered},
        {"iris 25 right of a pupil of 20", true, extracting(Eye(320, 240, 20, 345, 240, 120)), Outcome::EyeCheckFailed},
        {"iris 25 left of a pupil of 20", true, extracting(Eye(320, 240, 20, 295, 240, 120)), Outcome::Kept},
        {"iris 25 below a pupil of 20", true, extracting(Eye(320, 240, 20, 320, 265, 120)), Outcome::EyeCheckFailed},
        {"iris 25 above a pupil of 20", true, extracting(Eye(320, 240, 20, 320, 215, 120)), Outcome::Kept},
        {"usable iris 69.99", true, extracting(Eye(320, 240, 40, 320, 240, 120, 69.99)), Outcome::EyeCheckFailed},
        {"usable iris 70.00", true, extracting(Eye(320, 240, 40, 320, 240, 120, 70.0)), Outcome::Kept},
        {"match with 10 % usable iris", false, extracting(Eye(320, 240, 40, 320, 240, 120, 10.0)), Outcome::Delivered},
        {"pupil radius 9", true, extracting(Eye(320, 240, 9, 320, 240, 120)), Outcome::EyeCheckFailed},
        {"pupil radius 10", true, extracting(Eye(320, 240, 10, 320, 240, 120)), Outcome::Kept},
        {"pupil radius 90", true, extracting(Eye(320, 240, 90, 320, 240, 120)), Outcome::Kept},
        {"pupil radius 91", true, extracting(Eye(320, 240, 91, 320, 240, 120)), Outcome::EyeCheckFailed},
    };
    // Tags start at 101 by pre-increment, so each case has its own script and no script carries
    // over.
    std::uint32_t tag = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTable::Get().Script(++tag, c.script);
        CImageValue* v = Value(tag, c.enrolment);
        const bool answer = selector.goodImage.ProcessGoodValue(v);
        const std::vector<CImageValue*> results = TakeResults();
        ExpectOutcome(c.outcome, answer, results, selector.goodImage.kept, v, tag);
        for (CImageValue* r : results) selector.Recycle(r);
        GiveBack();
        EXPECT_EQ(selector.PooledCount(), kPoolValues);
    }
    // An extraction succeeded only where the filter passed; the table saw no other call.
    EXPECT_EQ(FakeTable::Get().LocateLog().size(), std::size(cases));
}

TEST_F(SelectorTest, EnrolmentPairing)
{
    struct Case {
        const char* name;
        PairScript pair;
        bool firstBetter;
        bool slotMissing;
        bool paired;
    };
    const Case cases[] = {
        {"in the window, newer better", {0, 0.0005}, false, false, true},
        {"in the window, older better", {0, 0.0005}, true, false, true},
        {"upper limit", {0, 0.001}, false, false, true},
        {"just above the upper limit", {0, 0.0011}, false, false, false},
        {"0.00001 lies above its single-precision value", {0, 0.00001}, false, false, true},
        {"the single-precision lower limit itself", {0, static_cast<double>(0.00001f)}, false, false, false},
        {"zero", {0, 0.0}, false, false, false},
        {"check failed", {-1, 0.0005}, false, false, false},
        {"no pair-check slot", {0, 0.0005}, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting per case clears earlier scripts and the pair log, which must hold exactly one
        // entry below.
        FakeTable::Get().Reset();
        if (c.slotMissing) FakeTable::Get().table.verifyTemplatePair = nullptr;
        FakeTable::Get().ScriptPair(1, 2, c.pair);
        // The two values get frame numbers 10 and 20; the delivery carries 20 even when the older
        // value wins.
        selector.frameCounter = 10;
        CImageValue* first = Value(1, true, c.firstBetter ? 30.0 : 25.0);
        selector.frameCounter = 20;
        CImageValue* second = Value(2, true, c.firstBetter ? 25.0 : 30.0);

        EXPECT_TRUE(selector.goodImage.ProcessGoodValue(first));
        EXPECT_TRUE(TakeResults().empty());  // the first good value is only kept
        EXPECT_TRUE(selector.goodImage.ProcessGoodValue(second));
        const std::vector<CImageValue*> results = TakeResults();
        ASSERT_EQ(results.size(), 1u);
        CImageValue* r = results[0];
        // Unpaired, the newer value is delivered even when the older has the higher focus; only a
        // successful pair lets the better-focused one (30 against 25) win.
        const std::uint32_t winner = c.paired && c.firstBetter ? 1 : 2;
        EXPECT_EQ(r->valid, 1);
        EXPECT_EQ(r->status, kDistanceRight);
        EXPECT_EQ(r->pairCount, c.paired ? 2 : 1);
        EXPECT_EQ(r->frameNumber, 20u);
        EXPECT_EQ(TagOfTemplate(r->enrolTemplate), winner);
        EXPECT_EQ(TagOfTemplate(r->matchTemplate), winner);
        // The delivery is a copy; the winner stays kept for the next value.
        ASSERT_NE(selector.goodImage.kept, nullptr);
        EXPECT_NE(selector.goodImage.kept, r);
        EXPECT_EQ(TagOfTemplate(selector.goodImage.kept->enrolTemplate), winner);
        // With the slot removed there is no pair check to log.
        if (!c.slotMissing) {
            EXPECT_EQ(FakeTable::Get().PairLog().size(), 1u);
        }
        selector.Recycle(r);
        GiveBack();
        EXPECT_EQ(selector.PooledCount(), kPoolValues);
    }
}

// A value kept at frame 10 still pairs at counter 310, 300 frames later, but not at 311. A kept
// frame number above the counter (50 against 20) counts as taken before a reset, and a raised
// generation as an earlier run; in every undelivered case the new value replaces the kept one.
TEST_F(SelectorTest, KeptEnrolmentValueExpiresByHoldOrReset)
{
    struct Case {
        const char* name;
        std::uint32_t firstFrame;
        std::uint32_t counter;
        bool newRun;
        bool delivered;
    };
    const Case cases[] = {
        {"within the hold", 10, 310, false, true},
        {"one frame past the hold", 10, 311, false, false},
        {"taken before a reset (frame number above the counter)", 50, 20, false, false},
        {"taken in an earlier run", 10, 20, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selector.frameCounter = c.firstFrame;
        CImageValue* first = Value(1, true);
        ASSERT_TRUE(selector.goodImage.ProcessGoodValue(first));
        // Raising the generation alone starts a new run without Clear, so only the run check can
        // expire the kept value.
        if (c.newRun) selector.generation.fetch_add(1);
        selector.frameCounter = c.counter;
        CImageValue* second = Value(2, true);
        EXPECT_EQ(selector.goodImage.ProcessGoodValue(second), c.delivered);
        const std::vector<CImageValue*> results = TakeResults();
        EXPECT_EQ(results.size(), c.delivered ? 1u : 0u);
        if (!c.delivered) {
            EXPECT_EQ(selector.goodImage.kept, second);
        }
        for (CImageValue* r : results) selector.Recycle(r);
        GiveBack();
        EXPECT_EQ(selector.PooledCount(), kPoolValues);
    }
}

TEST_F(SelectorTest, MatchValueAgainstAKeptEnrolmentValue)
{
    EyeScript sharp;
    sharp.extracted = StandardEye(95.0);
    EyeScript occluded;
    occluded.extracted = StandardEye(80.0);
    FakeTable::Get().Script(1, sharp);
    FakeTable::Get().Script(2, occluded);
    ASSERT_TRUE(selector.goodImage.ProcessGoodValue(Value(1, true)));
    // The match value has 15 points less usable iris: the kept value is sent instead.
    ASSERT_TRUE(selector.goodImage.ProcessGoodValue(Value(2, false, 40.0)));
    std::vector<CImageValue*> results = TakeResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(TagOfTemplate(results[0]->matchTemplate), 1u);
    EXPECT_EQ(results[0]->valid, 1);
    EXPECT_EQ(selector.goodImage.kept, nullptr);  // a match run keeps nothing
    selector.Recycle(results[0]);
    EXPECT_EQ(selector.PooledCount(), kPoolValues);
}

// A score of 18.99 in enrolment misses the 19.0 focus threshold and goes to distance checking
// instead; 14.9 is below the secondary 15.0 and reaches neither queue.
TEST_F(SelectorTest, RoutingByFocus)
{
    struct Case {
        double score;
        bool enrolment;
        int goodImage;
        int checkDistance;
    };
    // Mode 6: focus 19.0 (enrolment) and 18.0 (match), secondary 15.0; a score equal to a threshold reaches it.
    const Case cases[] = {
        {19.0, true, 1, 0},  {18.99, true, 0, 1}, {18.0, false, 1, 0}, {18.0, true, 0, 1},
        {15.0, true, 0, 1},  {15.0, false, 0, 1}, {14.9, true, 0, 0},  {40.0, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.score << (c.enrolment ? " E" : " M"));
        CImageValue frame(624, 7536);
        frame.scored = 1;
        frame.focusScore = c.score;
        frame.enrolment = c.enrolment ? 1 : 0;
        // OnImage returns false in every one of these cases, wherever the frame is routed.
        EXPECT_FALSE(selector.OnImage(frame));
        EXPECT_EQ(selector.goodImage.input.Count(), c.goodImage);
        EXPECT_EQ(selector.checkDistance.input.Count(), c.checkDistance);
        if (c.goodImage) {
            // The frame's enrolment kind is recorded on the good-image object when the frame is
            // routed there.
            EXPECT_EQ(selector.goodImage.enrolmentFlag.load(), frame.enrolment);
        }
        selector.goodImage.Flush();  // flags only: the thread does not run here
        selector.checkDistance.Flush();
        while (CImageValue* v = selector.goodImage.input.Pop()) selector.Recycle(v);
    }
    // With every value in flight a focused frame is not submitted, and evaluation goes on.
    std::vector<CImageValue*> all;
    while (CImageValue* v = selector.Acquire()) all.push_back(v);
    CImageValue frame(624, 7536);
    frame.scored = 1;
    frame.focusScore = 30.0;
    // With the pool empty the frame is dropped without error: OnImage still returns false and
    // nothing is queued.
    EXPECT_FALSE(selector.OnImage(frame));
    EXPECT_EQ(selector.goodImage.input.Count(), 0);
    for (CImageValue* v : all) selector.Recycle(v);
}

// While value 1 is extracted for 200 ms, values 2, 3 and 4 wait; the thread then extracts only 4,
// the best focused with the tie broken for the later, and returns 2 and 3 to the pool. Two match
// results remain in flight, hence kPoolValues - 2.
TEST_F(SelectorTest, GoodImageThreadWorksOnTheBestFocusedOfTheWaitingValues)
{
    StartWithASlowFirstValue(200, false);
    if (HasFatalFailure()) return;
    selector.goodImage.Post(Value(2, false, 20.0));
    selector.goodImage.Post(Value(3, false, 25.0));
    selector.goodImage.Post(Value(4, false, 25.0));  // a tie: the later wins
    ASSERT_TRUE(WaitFor([&] { return selector.results.Count() == 2; }));
    EXPECT_EQ(FakeTable::Get().ExtractLog(), (std::vector<std::uint32_t>{1, 4}));
    EXPECT_TRUE(WaitFor([&] { return selector.PooledCount() == kPoolValues - 2; }));
    selector.FreeAll();
    // No abandoned threads means FreeAll joined both workers rather than leaving them running.
    EXPECT_FALSE(selector.HasAbandonedThreads());
}

TEST_F(SelectorTest, ClearDropsTheKeptEnrolmentValue)
{
    StartWithASlowFirstValue(50, true);
    if (HasFatalFailure()) return;
    // If value 1 had stayed kept, the pool would not refill and the pair log would include it; the
    // single pair {2, 3} shows Clear discarded it.
    selector.Clear();  // while the first value is being extracted; the thread flushes after it
    ASSERT_TRUE(WaitFor([&] { return selector.PooledCount() == kPoolValues; }));
    selector.goodImage.Post(Value(2, true));
    ASSERT_TRUE(FakeTable::Get().WaitForExtractions(2));
    selector.goodImage.Post(Value(3, true));
    ASSERT_TRUE(WaitFor([&] { return selector.results.Count() == 1; }));
    EXPECT_EQ(FakeTable::Get().PairLog(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 3}}));
    selector.FreeAll();
}

// Values at counters 10 and 29 are not located, 30 is (tag 13), 59 is only 29 frames later and is
// skipped, and 60 is (tag 15). Each located value becomes an invalid result with the to-compute
// status and radius 120; the others go straight back to the pool.
TEST_F(SelectorTest, DistanceThreadLocatesAtMostOnceEveryThirtyFrames)
{
    ASSERT_TRUE(selector.StartThreads());
    struct Step {
        std::uint32_t counter;
        bool located;
    };
    const Step steps[] = {{10, false}, {29, false}, {30, true}, {59, false}, {60, true}};
    int results = 0;
    std::uint32_t tag = 10;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.counter);
        selector.frameCounter = s.counter;
        // A focus of 16.0 lies between the secondary threshold of 15 and the focus thresholds, the
        // band that is routed to distance checking.
        selector.checkDistance.Post(Value(++tag, true, 16.0));
        if (s.located) {
            ++results;
            ASSERT_TRUE(WaitFor([&] { return selector.results.Count() == results; }));
        }
        ASSERT_TRUE(WaitFor([&] { return selector.PooledCount() == kPoolValues - results; }));
    }
    EXPECT_EQ(FakeTable::Get().LocateLog(), (std::vector<std::uint32_t>{13, 15}));
    for (CImageValue* r : TakeResults()) {
        EXPECT_EQ(r->valid, 0);
        EXPECT_EQ(r->status, kDistanceToCompute);
        EXPECT_EQ(r->irisRadius, 120);
        selector.Recycle(r);
    }
    // The flush on the caller's thread restarts the count.
    selector.Clear();
    selector.frameCounter = 5;
    selector.checkDistance.Post(Value(20, true, 16.0));
    ASSERT_TRUE(WaitFor([&] { return selector.PooledCount() == kPoolValues; }));
    EXPECT_EQ(FakeTable::Get().LocateLog().size(), 2u);
    selector.FreeAll();
}

TEST_F(SelectorTest, FreeAllWaitsForAValueBeingExtracted)
{
    StartWithASlowFirstValue(300, true);
    if (HasFatalFailure()) return;
    selector.goodImage.Post(Value(2, true));
    // Value 1 is still 300 ms into its extraction and value 2 is queued when FreeAll runs; a
    // pooled count of 0 afterwards shows it frees the pool itself as well.
    selector.FreeAll();  // joins the thread; the kept and queued values are deleted (the leak check sees it)
    EXPECT_FALSE(selector.HasAbandonedThreads());
    EXPECT_EQ(selector.PooledCount(), 0);
    EXPECT_FALSE(selector.goodImage.thread.IsRunning());
}

TEST(EyeImageSelector, InitFailsWhenAWorkerCannotStart)
{
    FakeTable::Get().Reset();
    CEyeImageSelector selector(&FakeTable::Get().table);
    // A wrapper that already holds a thread refuses to start another.
    struct Idle : IThread_Proc {
        std::uint32_t Run(void* argument) override
        {
            auto* thread = static_cast<CThreadWin*>(argument);
            while (thread->GetEvent()->Wait(kInfiniteTimeout) == kEventSignalled)
                if (thread->GetEvent()->TestFlags(kThreadFlagQuit)) break;
            return 0;
        }
    } idle;
    // With the distance thread already started, Init cannot start that worker and must report
    // failure; FreeAll then has to stop the idle thread, as the abandoned-thread check confirms.
    ASSERT_TRUE(selector.checkDistance.thread.Start(&idle, &selector.checkDistance.thread, "busy"));
    EXPECT_FALSE(selector.Init());
    selector.FreeAll();
    EXPECT_FALSE(selector.HasAbandonedThreads());
}
