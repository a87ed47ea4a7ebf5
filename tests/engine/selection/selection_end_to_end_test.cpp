// The whole selection with the real algorithm table: synthetic camera frames played like a camera into
// OnFrame give an enrolment template, and the ticket and receipt made from it match a match template of a
// later run of the same eye and not one of another eye.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/selection/image_pipeline.h"
#include "engine/selection/selection_table.h"
#include "template/compare_entries.h"
#include "template/template_record.h"
#include "testsupport/frame_sequence.h"
#include "tests/template/template_test_support.h"

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the engine takes from a delivered value.
struct Delivery {
    Bytes enrolTemplate;
    Bytes matchTemplate;
    std::int32_t pairCount = 0;
    std::int32_t irisX = 0, irisY = 0, irisRadius = 0;
    double usableIris = 0.0;
};

Bytes Copy(const CByteBlock& block) { return Bytes(block.data, block.data + block.count); }

// From blurred (below every focus threshold) through the distance thread's range to sharp.
FrameSequence BlurredToSharp(std::uint32_t eyeSeed, std::uint32_t firstCapture)
{
    return FocusRamp(EyeOf(eyeSeed), {3.0, 1.5, 0.7, 0.0}, 6, firstCapture);
}

class SelectionEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetImagePipelineAlgorithmTable(nullptr);
        ASSERT_TRUE(SetupImagePipeline(nullptr, kDefaultModeCode));
    }
    // Before the pinned clock and cipher settings go: the workers use them.
    void TearDown() override { ReleaseImagePipeline(); }

    // Starts a run and plays the sequence at 60 frames a second, over and over, as the engine's frame
    // callback would handle it, until a value is delivered or `maxFrames` frames have passed.
    std::optional<Delivery> Capture(const FrameSequence& sequence, int matchFlag, std::uint64_t maxFrames = 3000)
    {
        ResetImagePipeline();
        SetQualityThreshold({matchFlag, 0.0});
        std::optional<Delivery> delivery;
        FramePlayer player;
        const bool started = player.Start(
            sequence,
            [&](std::uint8_t* frame, std::size_t length, std::uint64_t index) {
                FrameDescriptor d;
                d.frame = frame;
                d.length = length;
                CImageValuePair* pair = OnFrame(&d, matchFlag, nullptr);
                CImageValue& current = *pair->current;
                pair->best->Reset();
                if (current.valid && (matchFlag == 1 || current.pairCount >= 1)) {
                    delivery = Delivery{Copy(current.enrolTemplate), Copy(current.matchTemplate), current.pairCount,
                                        current.irisX, current.irisY, current.irisRadius, current.usableIris};
                    current.Reset();
                    return false;
                }
                return index + 1 < maxFrames;
            },
            {60.0, 0});
        EXPECT_TRUE(started);
        EXPECT_TRUE(player.WaitUntilDone(300000));
        player.Stop();
        return delivery;
    }

    TemplateTest::PinnedEnvironment environment;
};

}  // namespace

TEST_F(SelectionEndToEnd, EnrolmentPairMatchesALaterRunOfTheSameEyeOnly)
{
    const std::optional<Delivery> enrolled = Capture(BlurredToSharp(1, 1), 0);
    ASSERT_TRUE(enrolled.has_value());
    EXPECT_GE(enrolled->pairCount, 1);
    EXPECT_NEAR(enrolled->irisX, 320, 4);
    EXPECT_NEAR(enrolled->irisY, 240, 4);
    EXPECT_NEAR(enrolled->irisRadius, 125, 4);
    EXPECT_GE(enrolled->usableIris, 70.0);
    ASSERT_EQ(enrolled->enrolTemplate.size(), kEnrolRecordBytes);

    // The engine hands out the enrolment template as a ticket and a receipt.
    SplitRecord* split = NewSplitRecord(1, 5);
    ASSERT_NE(split, nullptr);
    TemplateBuffer record{const_cast<std::uint8_t*>(enrolled->enrolTemplate.data()),
                          static_cast<std::int32_t>(enrolled->enrolTemplate.size())};
    ASSERT_EQ(SplitEnrolTemplate(&record, split), 0);

    const std::optional<Delivery> sameEye = Capture(BlurredToSharp(1, 20), 1);
    const std::optional<Delivery> otherEye = Capture(BlurredToSharp(2, 1), 1);
    ASSERT_TRUE(sameEye.has_value());
    ASSERT_TRUE(otherEye.has_value());
    ASSERT_EQ(sameEye->matchTemplate.size(), kMatchRecordBytes);

    CompareResult genuine;
    TemplateBuffer genuineMatch{const_cast<std::uint8_t*>(sameEye->matchTemplate.data()),
                                static_cast<std::int32_t>(kMatchRecordBytes)};
    EXPECT_EQ(CompareSplitTemplates(split, &genuineMatch, &genuine), 0);
    EXPECT_EQ(genuine.matched, 1);
    EXPECT_LT(genuine.score, 0.148);

    CompareResult impostor;
    TemplateBuffer impostorMatch{const_cast<std::uint8_t*>(otherEye->matchTemplate.data()),
                                 static_cast<std::int32_t>(kMatchRecordBytes)};
    EXPECT_EQ(CompareSplitTemplates(split, &impostorMatch, &impostor), 0);
    EXPECT_EQ(impostor.matched, 0);
    std::printf("enrolled iris (%d, %d) r %d, %.1f %% usable, pair count %d; genuine score %.4f, impostor score %.4f\n",
                enrolled->irisX, enrolled->irisY, enrolled->irisRadius, enrolled->usableIris, enrolled->pairCount,
                genuine.score, impostor.score);
    FreeSplitRecord(split);
}

TEST_F(SelectionEndToEnd, NothingIsDeliveredWithoutFocusOrHighlight)
{
    FrameSequence blurred;
    blurred.AddEye({EyeOf(1), 1.5}, 40);
    EXPECT_FALSE(Capture(blurred, 1, 40).has_value());

    SyntheticEyeParams noHighlight = EyeOf(1);
    noHighlight.highlights.clear();
    FrameSequence dark;
    dark.AddEye({noHighlight, 0.0}, 40);
    EXPECT_FALSE(Capture(dark, 1, 40).has_value());
    EXPECT_EQ(ImagePipelineContext()->status, kStatusNoHighlight);
    EXPECT_EQ(ImagePipelineContext()->selector.PooledCount(), kPoolValues);
}
