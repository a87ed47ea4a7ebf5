// Eye location's packed buffer, the fake-iris tests and the template filter; eye location and extraction
// with the real algorithm table on the synthetic eye.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/selection/image_filters.h"
#include "engine/selection/image_reductions.h"
#include "engine/selection/selection_table.h"
#include "fake_algorithm_table.h"
#include "testsupport/synthetic_eye.h"

using namespace Corvane;
using namespace SelectionTest;

namespace {

// A value holding a grey picture and its reductions, as the streaming thread hands it over.
void Load(CImageValue& value, const std::vector<std::uint8_t>& grey)
{
    std::memcpy(value.grey.data, grey.data(), kFramePixels);
    std::vector<std::uint16_t> averages(kHalfPixels);
    Downsample2x2(value.grey.data, averages.data(), value.pairSums.data, value.half.data, false);
}

const std::vector<std::uint8_t>& StandardEyePixels()
{
    static const std::vector<std::uint8_t> pixels = testsupport::MakeSyntheticEye(testsupport::EyeOf(1)).pixels;
    return pixels;
}

// Captures the readable length that eye location was given.
std::size_t g_lastLength = 0;
RoiRect g_lastRegion;
int g_lastMode = -1;
int RecordingLocate(const EyeImageInput* image, EyeInfo* eye, int mode)
{
    g_lastLength = image->length;
    g_lastMode = mode;
    g_lastRegion = image->roi ? *image->roi : RoiRect{-1, -1, -1, -1};
    *eye = StandardEye();
    return kTemplateOk;
}

}  // namespace

TEST(FindIrisFilter, WholeFrameCopiesFollowTheImageWhenTheRegionIsEmpty)
{
    AlgorithmTable table{};
    table.locateEye = &RecordingLocate;
    CIF_FindIris filter(&table, nullptr);
    CImageValue value(624, 7536);
    Load(value, StandardEyePixels());
    const std::vector<std::uint8_t> half(value.half.data, value.half.data + kHalfPixels);

    ASSERT_TRUE(filter.Filter(value));
    EXPECT_EQ(g_lastLength, kPackedEyeBufferBytes);
    EXPECT_EQ(g_lastMode, kLocateEyePacked) << "the worker searches the packed buffer";
    EXPECT_EQ(g_lastRegion.width, 0);
    EXPECT_EQ(g_lastRegion.height, 0);
    EXPECT_EQ(value.pupilFound, 1);
    EXPECT_EQ(value.irisFound, 1);
    EXPECT_EQ(value.irisRadius, 120);

    const std::uint8_t* packed = filter.PackedBuffer();
    EXPECT_EQ(0, std::memcmp(packed, value.grey.data, kFramePixels));
    EXPECT_EQ(0, std::memcmp(packed + kFramePixels, value.half.data, kHalfPixels));
    EXPECT_EQ(0, std::memcmp(packed + kFramePixels + kHalfPixels, value.quarter.data, kQuarterPixels));
    // The half copy is smoothed inside the filter's band and keeps the plain pixels outside it.
    EXPECT_EQ(value.half.at(0, 0), half[0]);
    EXPECT_EQ(value.half.at(319, 100), half[100 * kHalfWidth + 319]);
    int changed = 0;
    for (int y = 1; y < 239; ++y)
        for (int x = 1; x <= 312; ++x) changed += value.half.at(x, y) != half[y * kHalfWidth + x];
    EXPECT_GT(changed, 10000);
    // The quarter copy is this frame's mean of each 4 x 4 block.
    for (int y : {0, 60, 119})
        for (int x : {0, 80, 159}) {
            int sum = 0;
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx) sum += value.grey.at(4 * x + dx, 4 * y + dy);
            EXPECT_EQ(value.quarter.at(x, y), sum >> 4) << x << "," << y;
        }
}

TEST(FindIrisFilter, RegionCopiesAndRegionsThatDoNotFit)
{
    AlgorithmTable table{};
    table.locateEye = &RecordingLocate;
    CIF_FindIris filter(&table, nullptr);
    CImageValue value(624, 7536);
    Load(value, StandardEyePixels());
    value.eyeRegion = ValueBox{160, 80, 320, 320, 480, 400};
    ASSERT_TRUE(filter.Filter(value));
    EXPECT_EQ(g_lastRegion.x, 160);
    EXPECT_EQ(g_lastRegion.width, 320);
    const std::uint8_t* region = filter.PackedBuffer() + kFramePixels;
    EXPECT_EQ(region[0], value.grey.at(160, 80));
    EXPECT_EQ(region[319 * 320 + 319], value.grey.at(479, 399));
    const std::uint8_t* halfRegion = region + 320 * 320;
    EXPECT_EQ(halfRegion[0], value.half.at(80, 40));
    EXPECT_EQ(halfRegion[159 * 160 + 159], value.half.at(239, 199));
    const std::uint8_t* quarterRegion = halfRegion + 160 * 160;
    EXPECT_EQ(quarterRegion[79 * 80 + 79], value.quarter.at(119, 99));

    for (const ValueBox& r : {ValueBox{0, 0, 640, 480, 640, 480}, ValueBox{400, 0, 300, 100, 700, 100},
                              ValueBox{-1, 0, 100, 100, 99, 100}}) {
        value.eyeRegion = r;
        EXPECT_FALSE(filter.Filter(value)) << r.x << " " << r.width;
    }
}

TEST(FindIrisFilter, MissingTableOrSlot)
{
    CImageValue value(624, 7536);
    Load(value, StandardEyePixels());
    CIF_FindIris noTable(nullptr, nullptr);
    EXPECT_FALSE(noTable.Filter(value));
    AlgorithmTable empty{};
    CIF_FindIris noSlot(&empty, nullptr);
    EXPECT_FALSE(noSlot.Filter(value));
}

TEST(FindIrisFilter, RealTableLocatesAndExtractsTheSyntheticEye)
{
    ASSERT_TRUE(SelectParameterTable(kDefaultModeCode));
    CIF_FindIris filter(GetAlgorithmTable(), nullptr);
    CImageValue value(624, 7536);
    Load(value, StandardEyePixels());
    value.enrolment = 1;
    ASSERT_TRUE(filter.Filter(value));
    EXPECT_NEAR(value.pupilX, 320, 3);
    EXPECT_NEAR(value.pupilY, 240, 3);
    EXPECT_NEAR(value.pupilRadius, 42, 3);
    EXPECT_NEAR(value.irisX, 320, 3);
    EXPECT_NEAR(value.irisY, 240, 3);
    EXPECT_NEAR(value.irisRadius, 125, 3);

    EXPECT_EQ(FullFind(GetAlgorithmTable(), 70.0, value), kFullFindOk);
    EXPECT_EQ(value.extracted, 1);
    EXPECT_GE(value.usableIris, 95.0);
    EXPECT_NE(TagOfTemplate(value.enrolTemplate), 0u);

    // Match capture fills the enciphered match template only.
    CImageValue probe(624, 7536);
    Load(probe, StandardEyePixels());
    ASSERT_TRUE(filter.Filter(probe));
    EXPECT_EQ(FullFind(GetAlgorithmTable(), 70.0, probe), kFullFindOk);
    EXPECT_EQ(TagOfTemplate(probe.enrolTemplate), 0u);
    EXPECT_NE(TagOfTemplate(probe.matchTemplate), 0u);
}

TEST(TemplateFilter, UsesItsOwnUsableIrisThreshold)
{
    FakeTable::Get().Reset();
    ASSERT_TRUE(SelectParameterTable(kDefaultModeCode));
    EyeScript partly;
    partly.extracted = StandardEye(65.0);
    FakeTable::Get().Script(5, partly);
    CIF_GenTemplate filter(&FakeTable::Get().table);
    CImageValue value(624, 7536);
    value.enrolment = 1;
    Tag(value, 5);
    EXPECT_TRUE(filter.Filter(value));
    EXPECT_EQ(value.usableIris, 65.0);
    EXPECT_EQ(FullFind(&FakeTable::Get().table, 70.0, value), kFullFindEyeCheck);
    CIF_GenTemplate none(nullptr);
    EXPECT_FALSE(none.Filter(value));
    EXPECT_TRUE(filter.Process(value));  // the end of a chain
}

TEST(FakeIrisFilter, LivenessClearPassesAtOnce)
{
    ASSERT_TRUE(SelectParameterTable(0x800068));
    CIF_DetectFakeIris filter;
    CImageValue value(624, 7536);
    EXPECT_TRUE(filter.Filter(value));
    EXPECT_EQ(value.fakeTested, 1);
    EXPECT_EQ(value.fake, 0);
    EXPECT_EQ(value.edgeRatio.flag, 0);
    ASSERT_TRUE(SelectParameterTable(kDefaultModeCode));
}

TEST(FakeIrisFilter, AFlatPictureHasNoEdgesAndIsFake)
{
    ASSERT_TRUE(SelectParameterTable(kDefaultModeCode));
    CIF_DetectFakeIris filter;
    CImageValue value(624, 7536);
    value.modeCode = kDefaultModeCode;
    Load(value, std::vector<std::uint8_t>(kFramePixels, 120));
    EXPECT_FALSE(filter.Filter(value));
    EXPECT_EQ(value.fakeTested, 1);
    EXPECT_EQ(value.fake, 1);
    EXPECT_EQ(value.edgeRatio.flag, 1);
    EXPECT_EQ(value.edgeRatio.value, 0.0);
    EXPECT_EQ(value.irisBoxDensity.flag, 0);  // the first failed test ends the filter
}

TEST(FakeIrisFilter, MeasuresTheSyntheticEyeOnItsSubsampledImage)
{
    ASSERT_TRUE(SelectParameterTable(kDefaultModeCode));
    CIF_DetectFakeIris filter;
    CImageValue value(624, 7536);
    value.modeCode = kDefaultModeCode;
    Load(value, StandardEyePixels());
    value.pupilX = value.irisX = 320;
    value.pupilY = value.irisY = 240;
    value.pupilRadius = 42;
    value.irisRadius = 125;
    const bool passed = filter.Filter(value);
    EXPECT_EQ(value.fakeTested, 1);
    EXPECT_EQ(value.fake, passed ? 0 : 1);
    // Every second pixel of every second row.
    EXPECT_EQ(value.half.at(100, 50), value.grey.at(200, 100));
    EXPECT_EQ(value.half.at(160, 120), value.grey.at(320, 240));
    // The edge image is the Laplacian of that picture, within its band.
    const int lap = 4 * (value.half.at(159, 120) + value.half.at(161, 120) + value.half.at(160, 119) +
                         value.half.at(160, 121)) +
                    value.half.at(159, 119) + value.half.at(161, 119) + value.half.at(159, 121) +
                    value.half.at(161, 121) - 20 * value.half.at(160, 120);
    EXPECT_EQ(value.edges.at(160, 120), std::clamp(lap, 0, 255));
    EXPECT_EQ(value.edgeRatio.flag, 1);
    EXPECT_TRUE(std::isfinite(value.edgeRatio.value));
    const FakeIrisLimits& limits = FindSelectionParams(kDefaultModeCode)->fake;
    const bool ratioPasses = value.edgeRatio.value >= limits.edgeRatioMin && value.edgeRatio.value <= limits.edgeRatioMax;
    if (!ratioPasses) {
        EXPECT_FALSE(passed);
    } else {
        EXPECT_EQ(value.irisBoxDensity.flag, 1);
        EXPECT_EQ(value.ringDensity.flag, 1);
    }
}
