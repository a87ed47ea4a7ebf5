// The pipeline's entry points: set-up rules, quality threshold, per-frame evaluation and delivery, with
// the scripted algorithm table. The test thread plays the streaming thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/selection/image_pipeline.h"
#include "engine/selection/selection_table.h"
#include "fake_algorithm_table.h"
#include "platform/os/trace.h"
#include "testsupport/image_io.h"
#include "testsupport/synthetic_eye.h"

using namespace Corvane;
using namespace SelectionTest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A sharp synthetic eye as a camera frame, with `tag` in the first four grey pixels of its top row
// (the last rows of the bottom-up buffer), far from the eye search.
Bytes TaggedFrame(std::uint32_t tag)
{
    static const Bytes base = testsupport::ToBottomUpBgr24(testsupport::MakeSyntheticEye(testsupport::CaptureOf(1, 1)));
    Bytes frame = base;
    std::uint8_t bytes[4];
    std::memcpy(bytes, &tag, sizeof bytes);
    for (int i = 0; i < 4; ++i) {
        std::uint8_t* pixel = &frame[(static_cast<std::size_t>(479) * 640 + i) * 3];
        pixel[0] = pixel[1] = pixel[2] = bytes[i];
    }
    return frame;
}

FrameDescriptor Describe(const Bytes& frame)
{
    FrameDescriptor d;
    d.frame = frame.data();
    d.length = frame.size();
    return d;
}

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeTable::Get().Reset();
        SetImagePipelineAlgorithmTable(&FakeTable::Get().table);
    }
    void TearDown() override
    {
        ReleaseImagePipeline();
        SetImagePipelineAlgorithmTable(nullptr);
    }

    // Sets up mode 6 and starts a run of the given kind, as the engine's Start does.
    void StartRun(int matchFlag)
    {
        ASSERT_TRUE(SetupImagePipeline("/opt/engine", kDefaultModeCode));
        ResetImagePipeline();
        SetQualityThreshold({matchFlag, 0.0});
    }

    // Feeds frames (tags from `firstTag` on) one at a time until the current value is valid, or
    // `maxFrames` frames; returns that value or null.
    CImageValue* FeedUntilDelivery(int matchFlag, std::uint32_t firstTag, int maxFrames = 2000)
    {
        for (int i = 0; i < maxFrames; ++i) {
            const Bytes frame = TaggedFrame(firstTag + static_cast<std::uint32_t>(i));
            const FrameDescriptor d = Describe(frame);
            CImageValuePair* pair = OnFrame(&d, matchFlag, nullptr);
            if (pair->current->valid) return pair->current;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return nullptr;
    }
};

}  // namespace

TEST_F(PipelineTest, SetUpRebuildAndRelease)
{
    ASSERT_TRUE(SelectParameterTable(kDefaultModeCode));
    // Modes the table does not list, and two-eye modes, are refused before anything changes.
    for (std::int32_t mode : {0, 8, 0x800003, 0x800001, 0x8F0000}) {
        EXPECT_FALSE(SetupImagePipeline("x", mode)) << mode;
        EXPECT_EQ(ImagePipelineMode(), kNoModeCode);
        EXPECT_EQ(CurrentSelectionParams().modeCode, 6);
    }

    ASSERT_TRUE(SetupImagePipeline(std::string(2000, 'a').c_str(), 6));
    EXPECT_EQ(ImagePipelineFolder().size(), 1023u);
    CEyeContext* context = ImagePipelineContext();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->selector.goodImage.thread.IsRunning());
    EXPECT_TRUE(context->selector.checkDistance.thread.IsRunning());
    EXPECT_EQ(context->selector.PooledCount(), kPoolValues);

    // Another mode while one is set: refused, the pipeline unchanged.
    context->distanceStatus = 99;
    EXPECT_FALSE(SetupImagePipeline("x", 7));
    EXPECT_FALSE(SetupImagePipeline("x", 0x800001));
    EXPECT_EQ(ImagePipelineMode(), 6);
    EXPECT_EQ(ImagePipelineContext(), context);
    EXPECT_EQ(context->distanceStatus, 99);
    EXPECT_TRUE(context->selector.goodImage.thread.IsRunning());
    EXPECT_EQ(CurrentSelectionParams().modeCode, 6);

    // The same mode again rebuilds.
    ASSERT_TRUE(SetupImagePipeline("y", 6));
    ASSERT_NE(ImagePipelineContext(), nullptr);
    EXPECT_EQ(ImagePipelineContext()->distanceStatus, 0);
    EXPECT_EQ(ImagePipelineFolder(), "y");

    ReleaseImagePipeline();
    EXPECT_EQ(ImagePipelineMode(), kNoModeCode);
    EXPECT_EQ(ImagePipelineContext(), nullptr);
    ASSERT_TRUE(SetupImagePipeline(nullptr, 7));
    EXPECT_EQ(ImagePipelineMode(), 7);
    EXPECT_EQ(CurrentSelectionParams().modeCode, 7);
    ASSERT_TRUE(SetupImagePipeline(nullptr, 7));  // modes 2 and 3 share mode 1's row, but are modes of their own
    ReleaseImagePipeline();
    ASSERT_TRUE(SetupImagePipeline(nullptr, 2));
    EXPECT_EQ(CurrentSelectionParams().modeCode, 1);
    EXPECT_FALSE(SetupImagePipeline(nullptr, 3));
}

TEST_F(PipelineTest, QualityThresholdSettings)
{
    ASSERT_TRUE(SetupImagePipeline(nullptr, kDefaultModeCode));
    std::atomic<double>& threshold = ImagePipelineContext()->selector.qualityThreshold;
    EXPECT_EQ(threshold.load(), 60.0);
    struct Case {
        QualitySettings settings;
        double expected;
    };
    const Case cases[] = {
        {{0, 0.0}, 70.0}, {{1, 0.0}, 100.0}, {{1, -3.0}, 100.0},
        {{0, 35.0}, 60.0}, {{0, 40.0}, 60.0}, {{0, 40.5}, 40.5}, {{1, 80.0}, 80.0},
    };
    for (const Case& c : cases) {
        threshold = 60.0;
        SetQualityThreshold(c.settings);
        EXPECT_EQ(threshold.load(), c.expected) << c.settings.matchFlag << " " << c.settings.threshold;
        EXPECT_EQ(GetQualitySettings().matchFlag, c.settings.matchFlag);
        EXPECT_EQ(GetQualitySettings().threshold, c.settings.threshold);
    }
}

TEST_F(PipelineTest, BlackRefusedAndMissingFrames)
{
    // Without a pipeline the pair exists and is never valid.
    const Bytes black(kFrameBytes24, 0);
    FrameDescriptor d = Describe(black);
    CImageValuePair* idle = OnFrame(&d, 1, nullptr);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->current->valid, 0);

    StartRun(1);
    CEyeContext* context = ImagePipelineContext();
    CImageValuePair* pair = OnFrame(&d, 1, nullptr);
    EXPECT_EQ(pair->best->scored, 1);
    EXPECT_EQ(pair->best->focusScore, 0.0);
    EXPECT_EQ(pair->best->candidateFound, 0);
    EXPECT_EQ(pair->best->frameNumber, 1u);
    EXPECT_EQ(context->status, kStatusFocusTooLow);
    EXPECT_EQ(context->selector.goodImage.input.Count() + context->selector.checkDistance.input.Count(), 0);
    EXPECT_EQ(context->selector.PooledCount(), kPoolValues);

    // Frames of the wrong length are not evaluated (and not counted).
    std::vector<std::string> lines;
    Platform::SetTraceSink([&](const std::string& line) { lines.push_back(line); });
    const Bytes shortFrame(kFrameBytes24 - 1, 0);
    FrameDescriptor bad = Describe(shortFrame);
    EXPECT_EQ(OnFrame(&bad, 1, nullptr), pair);
    bad.frame = nullptr;
    OnFrame(&bad, 1, nullptr);
    OnFrame(nullptr, 1, nullptr);
    Platform::SetTraceSink({});
    EXPECT_EQ(context->selector.frameCounter.load(), 1u);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("921600"), std::string::npos);

    // An 8-bit bottom-up frame is read as grey rows.
    const Bytes grey(kFramePixels, 0);
    FrameDescriptor greyFrame;
    greyFrame.frame = grey.data();
    greyFrame.length = grey.size();
    greyFrame.format = kPixelFormatGrey8;
    OnFrame(&greyFrame, 1, nullptr);
    EXPECT_EQ(context->selector.frameCounter.load(), 2u);
}

TEST_F(PipelineTest, ValidCurrentValueExpiresAfterTheHold)
{
    StartRun(1);
    CEyeContext* context = ImagePipelineContext();
    const Bytes black(kFrameBytes24, 0);
    const FrameDescriptor d = Describe(black);
    context->current->valid = 1;
    context->current->frameNumber = 5;
    context->selector.frameCounter = 304;
    EXPECT_EQ(OnFrame(&d, 1, nullptr)->current->valid, 1);  // frame 305 = 5 + 300
    EXPECT_EQ(OnFrame(&d, 1, nullptr)->current->valid, 0);  // frame 306
}

TEST_F(PipelineTest, EnrolmentDeliversTheNewerOfTwoGoodValues)
{
    StartRun(0);
    CImageValue* delivered = FeedUntilDelivery(0, 1);
    ASSERT_NE(delivered, nullptr);
    const std::vector<std::uint32_t> extracted = FakeTable::Get().ExtractLog();
    ASSERT_GE(extracted.size(), 2u);
    EXPECT_EQ(delivered->enrolment, 1);
    EXPECT_EQ(delivered->status, kDistanceRight);
    EXPECT_EQ(delivered->pairCount, 1);  // the scripted pair check does not agree
    EXPECT_EQ(TagOfTemplate(delivered->enrolTemplate), extracted[1]);
    EXPECT_EQ(TagOfTemplate(delivered->matchTemplate), extracted[1]);
    EXPECT_EQ(delivered->grey.data[0], extracted[1] & 0xFF);
    EXPECT_GE(delivered->focusScore, 19.0);
    EXPECT_NEAR(delivered->candidateBox.x, 2 * 141, 6);
    EXPECT_EQ(ImagePipelineContext()->distanceStatus, kDistanceRight);
}

TEST_F(PipelineTest, EnrolmentDeliversTheBetterOfAnAgreeingPair)
{
    StartRun(0);
    // Every pair of the first values agrees; the newer is better only with a higher focus, so the
    // kept value wins and carries a pair count of 2.
    for (std::uint32_t a = 1; a < 40; ++a)
        for (std::uint32_t b = a + 1; b <= 40; ++b) FakeTable::Get().ScriptPair(a, b, {0, 0.0005});
    CImageValue* delivered = FeedUntilDelivery(0, 1, 39);
    ASSERT_NE(delivered, nullptr);
    const std::vector<std::uint32_t> extracted = FakeTable::Get().ExtractLog();
    EXPECT_EQ(delivered->pairCount, 2);
    EXPECT_EQ(TagOfTemplate(delivered->enrolTemplate), extracted[0]);
}

TEST_F(PipelineTest, MatchDeliversTheFirstGoodValue)
{
    StartRun(1);
    CImageValue* delivered = FeedUntilDelivery(1, 1);
    ASSERT_NE(delivered, nullptr);
    const std::vector<std::uint32_t> extracted = FakeTable::Get().ExtractLog();
    ASSERT_GE(extracted.size(), 1u);
    EXPECT_EQ(delivered->enrolment, 0);
    EXPECT_EQ(delivered->pairCount, 1);
    EXPECT_EQ(TagOfTemplate(delivered->matchTemplate), extracted[0]);
    // The engine resets a delivered value; the next good value is delivered in its turn.
    delivered->Reset();
    CImageValue* again = FeedUntilDelivery(1, 5000);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(TagOfTemplate(again->matchTemplate), extracted[0]);
}

TEST_F(PipelineTest, NothingFromAnEarlierRunIsDeliveredAfterAReset)
{
    StartRun(1);
    EyeScript slow;
    slow.extractSleepMs = 300;
    FakeTable::Get().Script(100, slow);
    const Bytes frame = TaggedFrame(100);
    const FrameDescriptor d = Describe(frame);
    // A value queued before the thread has handled the run's start flush is flushed with it: offer the
    // frame until its extraction begins.
    for (int i = 0; i < 500 && !FakeTable::Get().WaitForExtractions(1, 5); ++i) OnFrame(&d, 1, nullptr);
    ASSERT_EQ(FakeTable::Get().ExtractLog().size(), 1u);
    ResetImagePipeline();
    SetQualityThreshold({1, 0.0});

    // Blurred frames until well after the slow extraction has ended: nothing arrives.
    const Bytes black(kFrameBytes24, 0);
    const FrameDescriptor blackFrame = Describe(black);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < end) {
        EXPECT_EQ(OnFrame(&blackFrame, 1, nullptr)->current->valid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    CEyeContext* context = ImagePipelineContext();
    EXPECT_TRUE([&] {
        for (int i = 0; i < 1000 && context->selector.PooledCount() != kPoolValues; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return context->selector.PooledCount() == kPoolValues;
    }());

    // The new run delivers its own values.
    CImageValue* delivered = FeedUntilDelivery(1, 200);
    ASSERT_NE(delivered, nullptr);
    EXPECT_GE(TagOfTemplate(delivered->matchTemplate), 200u);
}

TEST(EyeContext, ABufferThatFailedToAllocateFailsTheContext)
{
    FakeTable::Get().Reset();
    CEyeContext context(&FakeTable::Get().table);
    EXPECT_TRUE(context.HasAllBuffers());
    EXPECT_EQ(context.current->matchTemplate.count, 7536u);
    EXPECT_EQ(context.best->matchTemplate.data, nullptr);
    context.next->enrolTemplate.Release();
    EXPECT_FALSE(context.HasAllBuffers());
    CEyeContext other(&FakeTable::Get().table);
    other.focus.output16.Release();
    EXPECT_FALSE(other.HasAllBuffers());
}

TEST(EyeContext, AGreyBufferIsExchangedNotCopied)
{
    FakeTable::Get().Reset();
    ASSERT_TRUE(SelectParameterTable(kDefaultModeCode));
    CEyeContext context(&FakeTable::Get().table);
    CImage640x480 grey;
    std::uint8_t* handed = grey.data;
    FrameDescriptor d;
    d.format = kPixelFormatGrey8;
    d.grey = &grey;
    ASSERT_EQ(FrameRefusal(d), nullptr);
    EXPECT_FALSE(EvaluateFrame(context, d, 1, 6));
    EXPECT_EQ(context.grey.data, handed);
    EXPECT_EQ(context.best->frameNumber, 1u);
    EXPECT_EQ(context.status, kStatusFocusTooLow);
}
