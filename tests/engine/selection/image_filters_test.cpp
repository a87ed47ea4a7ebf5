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

namespace {

// A frame drawn on the 320 x 240 grid that the fake-iris filter keeps (every second pixel of every second
// row): each point fills its 2 x 2 block of the 640 x 480 frame. The background is a flat 100, where the
// focus filter (1 4 1 / 4 -20 4 / 1 4 1) gives 0. A lone pixel darker by d gives exactly one edge pixel
// of 20 d (its neighbours go negative and are clipped to 0); a flat dark square gives 255 on its inner
// border (6 x the step on a side, 11 x on a corner) and 0 inside and around it.
class HalfGridFrame {
public:
    HalfGridFrame() : m_half(kHalfPixels, 100) {}
    // Pixels darker by `depth` at every second column of [x0, x1) and every second row of [y0, y1), except
    // inside `hole` (x, y, w, h; w 0: none).
    HalfGridFrame& Dips(int x0, int x1, int y0, int y1, int depth, const int (&hole)[4] = {0, 0, 0, 0})
    {
        for (int y = y0; y < y1; y += 2)
            for (int x = x0; x < x1; x += 2) {
                const bool inHole = x >= hole[0] && x < hole[0] + hole[2] && y >= hole[1] && y < hole[1] + hole[3];
                if (!inHole) m_half[static_cast<std::size_t>(y) * kHalfWidth + x] = static_cast<std::uint8_t>(100 - depth);
            }
        return *this;
    }
    // A square of `grey` with its top left corner at (x, y).
    HalfGridFrame& Square(int x, int y, int side, std::uint8_t grey)
    {
        for (int row = y; row < y + side; ++row)
            for (int col = x; col < x + side; ++col) m_half[static_cast<std::size_t>(row) * kHalfWidth + col] = grey;
        return *this;
    }
    std::vector<std::uint8_t> Frame() const
    {
        std::vector<std::uint8_t> frame(kFramePixels);
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x)
                frame[static_cast<std::size_t>(y) * kFrameWidth + x] = m_half[static_cast<std::size_t>(y / 2) * kHalfWidth + x / 2];
        return frame;
    }

private:
    std::vector<std::uint8_t> m_half;
};

}  // namespace

TEST(FakeIrisFilter, MeasuresHandMadeFramesAsWorkedOutByHand)
{
    // Circles of the 640 x 480 frame: pupil and iris centred on (200, 200), radii 20 and 40. Boxes on the
    // 320 x 240 grid: iris box x = 200/2 - 40 = 60, y = (200 - 40)/2 = 80, 80 x 40 (3200 pixels); pupil
    // box (90, 90), 20 x 20; ring box (80, 90), 40 x 30 (1200 pixels, 800 without the pupil's 400).
    // Weak dips (depth 4) give edges of 80, strong ones (depth 8) edges of 160. Pupil darkness divides
    // the pupil box's pixels below 32 by 2 x 20 = 40.
    const int pupilBox[4] = {90, 90, 20, 20};
    // 800 weak dips over the iris box (300 in the ring box, 100 of them in the pupil box); 200 strong
    // ones elsewhere. Edge ratio 200 x 160 / (800 x 80) = 0.5; iris density 800 / 3200 = 0.25; ring
    // density (300 - 100) / 800 = 0.25.
    const HalfGridFrame dense = HalfGridFrame().Dips(60, 140, 80, 120, 4).Dips(200, 240, 160, 180, 8);
    // 500 weak dips in the iris box outside the ring box, and a 16 x 16 pupil of 31 inside the pupil box
    // (its border: 60 edges of 255). Edge ratio 60 x 255 / (500 x 80) = 0.3825; iris density
    // (500 + 60) / 3200 = 0.175; ring density (60 - 60) / 800 = 0; darkness 256 / 40 = 6.4.
    const auto irisBoxOnly = [](std::uint8_t pupilGrey) {
        return HalfGridFrame()
            .Dips(60, 140, 80, 90, 4)
            .Dips(60, 80, 90, 120, 4)
            .Dips(120, 140, 90, 120, 4)
            .Square(92, 92, 16, pupilGrey);
    };
    // 200 weak dips in the ring box outside the pupil box, and the same pupil. Edge ratio
    // 60 x 255 / (200 x 80) = 0.95625; iris density (200 + 60) / 3200 = 0.08125; ring density
    // (260 - 60) / 800 = 0.25; darkness 6.4.
    const HalfGridFrame ringOnly = HalfGridFrame().Dips(80, 120, 90, 120, 4, pupilBox).Square(92, 92, 16, 31);

    constexpr double kNotMeasured = -1.0;
    struct Case {
        const char* name;
        HalfGridFrame frame;
        std::int32_t mode;  // 1: limits 0.35 to 1.0, 0.15, 0.2, 3.0; 6: 0.9 to 1.5, 0.25, 0.25, 7.0
        bool live;
        double ratio, irisDensity, ringDensity, darkness;
    };
    const Case cases[] = {
        {"both densities above their limits", dense, 1, false, 0.5, 0.25, 0.25, kNotMeasured},
        {"only the iris box dense, a dark pupil", irisBoxOnly(31), 1, true, 0.3825, 0.175, 0.0, 6.4},
        {"only the ring dense, a dark pupil", ringOnly, 1, true, 0.95625, 0.08125, 0.25, 6.4},
        {"a pupil of 32 is not dark", irisBoxOnly(32), 1, false, 0.3825, 0.175, 0.0, 0.0},
        {"a dark pupil below mode 6's darkness limit", ringOnly, 6, false, 0.95625, 0.08125, 0.25, 6.4},
        {"an edge ratio below mode 6's range", dense, 6, false, 0.5, kNotMeasured, kNotMeasured, kNotMeasured},
    };
    const auto expectMeasure = [](const char* what, const FakeMeasure& measure, double expected) {
        SCOPED_TRACE(what);
        EXPECT_EQ(measure.flag, expected == kNotMeasured ? 0 : 1);
        if (expected != kNotMeasured) {
            EXPECT_DOUBLE_EQ(measure.value, expected);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SelectParameterTable(c.mode));
        CIF_DetectFakeIris filter;
        CImageValue value(624, 7536);
        value.modeCode = c.mode;
        Load(value, c.frame.Frame());
        value.pupilX = value.irisX = 200;
        value.pupilY = value.irisY = 200;
        value.pupilRadius = 20;
        value.irisRadius = 40;
        EXPECT_EQ(filter.Filter(value), c.live);
        EXPECT_EQ(value.fakeTested, 1);
        EXPECT_EQ(value.fake, c.live ? 0 : 1);
        expectMeasure("edge ratio", value.edgeRatio, c.ratio);
        expectMeasure("iris-box density", value.irisBoxDensity, c.irisDensity);
        expectMeasure("ring density", value.ringDensity, c.ringDensity);
        expectMeasure("pupil darkness", value.pupilDarkness, c.darkness);
    }
    ASSERT_TRUE(SelectParameterTable(kDefaultModeCode));
}
