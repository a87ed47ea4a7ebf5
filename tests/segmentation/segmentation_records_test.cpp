/*
 * Pins several record types against fixed expectations: the four segmentation presets against a
 * second transcription of their table, the defaults of the camera and pupil search descriptors,
 * CRoiDescriptor's region checks and what SetRoi resets, CSegmentationResult copy assignment, and
 * what RunFinder does to the result before it calls Find. Each test builds its objects directly,
 * with no image processing, so a failure points at the stored values rather than at a search.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/exceptions.h"
#include "segmentation/segmentation_presets.h"
#include "segmentation/segmentation_result.h"

using namespace Corvane;

// A second, independent transcription of the preset table, one row per field as the table is laid out,
// held against the presets the code uses.
TEST(SegmentationPresets, TableMatchesTheReference)
{
    // Slots A to D are p[0] to p[3]; the "ABCD"[s] label in failure messages uses the same order.
    const CSegmentationPreset p[] = {SegmentationPreset(EPresetSlot::A), SegmentationPreset(EPresetSlot::B),
                                     SegmentationPreset(EPresetSlot::C), SegmentationPreset(EPresetSlot::D)};
    // Each row pairs the four expected values with the four values read. Integer fields are
    // widened to double so that one table can hold every field.
    const struct { const char* field; double values[4]; double got[4]; } rows[] = {
        {"scale", {4, 2, 1, 1}, {double(p[0].scale), double(p[1].scale), double(p[2].scale), double(p[3].scale)}},
        {"minPupilRadius", {5.0, 7.7, 10.0, 10.0}, {p[0].minPupilRadius, p[1].minPupilRadius, p[2].minPupilRadius, p[3].minPupilRadius}},
        {"maxPupilRadius", {25.5, 72.0, 144.0, 144.0}, {p[0].maxPupilRadius, p[1].maxPupilRadius, p[2].maxPupilRadius, p[3].maxPupilRadius}},
        {"medianSize", {7, 5, 7, 7}, {double(p[0].medianSize), double(p[1].medianSize), double(p[2].medianSize), double(p[3].medianSize)}},
        {"thresholdFactor", {0.133, 0.17, 0.3, 0.3}, {p[0].thresholdFactor, p[1].thresholdFactor, p[2].thresholdFactor, p[3].thresholdFactor}},
        {"thresholdLow", {35.0, 56.0, 67.0, 67.0}, {p[0].thresholdLow, p[1].thresholdLow, p[2].thresholdLow, p[3].thresholdLow}},
        {"maxDarkDeviation", {25.0, 25.0, 20.0, 20.0}, {p[0].maxDarkDeviation, p[1].maxDarkDeviation, p[2].maxDarkDeviation, p[3].maxDarkDeviation}},
        {"thresholdOffset", {24.0, 25.0, 43.0, 43.0}, {p[0].thresholdOffset, p[1].thresholdOffset, p[2].thresholdOffset, p[3].thresholdOffset}},
        {"thresholdHigh", {110.0, 115.0, 125.0, 125.0}, {p[0].thresholdHigh, p[1].thresholdHigh, p[2].thresholdHigh, p[3].thresholdHigh}},
        {"glintRatio", {0.8, 0.7, 0.7, 0.7}, {p[0].glintRatio, p[1].glintRatio, p[2].glintRatio, p[3].glintRatio}},
        {"glintMaxRegion", {75, 500, 2500, 2500}, {double(p[0].glintMaxRegion), double(p[1].glintMaxRegion), double(p[2].glintMaxRegion), double(p[3].glintMaxRegion)}},
        {"glintDilation", {1, 2, 2, 2}, {double(p[0].glintDilation), double(p[1].glintDilation), double(p[2].glintDilation), double(p[3].glintDilation)}},
        {"maxBrightPercent", {38.0, 58.0, 70.0, 70.0}, {p[0].maxBrightPercent, p[1].maxBrightPercent, p[2].maxBrightPercent, p[3].maxBrightPercent}},
        {"minContourPoints", {16, 16, 30, 30}, {double(p[0].minContourPoints), double(p[1].minContourPoints), double(p[2].minContourPoints), double(p[3].minContourPoints)}},
        {"maxContourResidual", {0.94, 1.75, 1.83, 1.83}, {p[0].maxContourResidual, p[1].maxContourResidual, p[2].maxContourResidual, p[3].maxContourResidual}},
        {"mergeTolerance", {15.0, 10.0, 20.0, 20.0}, {p[0].mergeTolerance, p[1].mergeTolerance, p[2].mergeTolerance, p[3].mergeTolerance}},
        {"mergeMinCoverage", {30, 30, 30, 30}, {double(p[0].mergeMinCoverage), double(p[1].mergeMinCoverage), double(p[2].mergeMinCoverage), double(p[3].mergeMinCoverage)}},
        {"mergeMinRadius", {7.0, 8.0, 14.0, 14.0}, {p[0].mergeMinRadius, p[1].mergeMinRadius, p[2].mergeMinRadius, p[3].mergeMinRadius}},
        {"mergeResidualLarge", {0.85, 1.09, 1.1, 1.1}, {p[0].mergeResidualLarge, p[1].mergeResidualLarge, p[2].mergeResidualLarge, p[3].mergeResidualLarge}},
        {"mergeRadiusSplit", {13.0, 18.0, 17.0, 17.0}, {p[0].mergeRadiusSplit, p[1].mergeRadiusSplit, p[2].mergeRadiusSplit, p[3].mergeRadiusSplit}},
        {"mergeResidualSmall", {0.5, 0.6, 0.75, 0.75}, {p[0].mergeResidualSmall, p[1].mergeResidualSmall, p[2].mergeResidualSmall, p[3].mergeResidualSmall}},
        {"smallCircleRadius", {14.0, 12.5, 16.0, 16.0}, {p[0].smallCircleRadius, p[1].smallCircleRadius, p[2].smallCircleRadius, p[3].smallCircleRadius}},
        {"smallCircleResidual", {0.85, 0.85, 0.5, 0.5}, {p[0].smallCircleResidual, p[1].smallCircleResidual, p[2].smallCircleResidual, p[3].smallCircleResidual}},
    };
    // Values are compared with exact equality; a mismatch names the field and the slot letter.
    for (const auto& row : rows)
        for (int s = 0; s < 4; ++s) EXPECT_EQ(row.got[s], row.values[s]) << row.field << " slot " << "ABCD"[s];

    // Slot C and slot D share their coverage and radii lists and every scalar row above. As far as
    // this test checks, they differ only in levelRatios.
    const std::vector<std::vector<int>> coverage = {
        {219, 209, 180, 159, 130}, {185, 179, 160, 130, 99}, {175, 149, 141, 125, 109}, {175, 149, 141, 125, 109}};
    const std::vector<std::vector<double>> radii = {
        {6.0, 7.5, 11.5, 14.0}, {8.0, 10.0, 18.0, 32.5}, {13.0, 22.0, 32.0, 50.0}, {13.0, 22.0, 32.0, 50.0}};
    const std::vector<std::vector<double>> levels = {
        {3.85, 3.5862, 3.4, 2.625, 2.5, 2.25, 2.15, 2.0, 1.75, 1.5, 1.275, 1.175, 1.0, 0.9685, 0.9128, 0.675, 0.5896,
         0.46, 0.4299, 0.34},
        {5.0, 4.0, 3.55, 3.5, 3.0, 2.6, 2.5, 2.25, 2.0, 1.875, 1.8242, 1.75, 1.5825, 1.54, 1.5, 1.25, 1.125, 1.0,
         0.925, 0.75, 0.575, 0.5, 0.4401, 0.36125},
        {5.0, 3.5, 2.85, 2.5, 2.25, 2.12, 2.0, 1.95, 1.875, 1.75, 1.625, 1.5, 1.4, 1.3, 1.25, 1.2, 1.1, 1.05, 1.0,
         0.95, 0.9, 0.8, 0.7, 0.6, 0.5, 0.25},
        {2.0, 1.75, 1.5, 1.3, 1.2, 1.0, 0.7, 0.5, 0.25},
    };
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(std::string("slot ") + "ABCD"[s]);
        // minCoverage and coverageRadii are copied into vectors so they can be compared whole with
        // the rows above.
        EXPECT_EQ(std::vector<int>(p[s].minCoverage.begin(), p[s].minCoverage.end()), coverage[s]);
        EXPECT_EQ(std::vector<double>(p[s].coverageRadii.begin(), p[s].coverageRadii.end()), radii[s]);
        EXPECT_EQ(p[s].levelRatios, levels[s]);
    }
    // The lengths (20, 24, 26 and 9) are checked again on their own, so a length mismatch shows up
    // as a plain count and not only as a vector difference.
    EXPECT_EQ(p[0].levelRatios.size(), 20u);
    EXPECT_EQ(p[1].levelRatios.size(), 24u);
    EXPECT_EQ(p[2].levelRatios.size(), 26u);
    EXPECT_EQ(p[3].levelRatios.size(), 9u);
}

TEST(SearchDescriptors, Defaults)
{
    // A default camera descriptor: full-size maximum pupil radius 102, crop side 220, minimum size
    // 160, search kind kSearchExtraction.
    const CCameraDescriptor camera;
    EXPECT_EQ(camera.maxPupilRadiusFull, 102.0);
    EXPECT_EQ(camera.cropSide, 220);
    EXPECT_EQ(camera.minSize, 160);
    EXPECT_EQ(camera.kind, kSearchExtraction);
    const CPupilSearchSettings settings;
    EXPECT_EQ(settings.kind, kSearchExtraction);
    // A default pupil search setting has an empty preset (no level ratios) and an empty disc
    // image; the caller has to fill both in.
    EXPECT_TRUE(settings.preset.levelRatios.empty());
    EXPECT_EQ(settings.discImage.width(), 0);
}

TEST(CRoiDescriptor, SetRoiRefusesDegenerateAndNegativeRegions)
{
    // Rejected: a region with zero width (x0 == x1) or zero height (y0 == y1), and any negative
    // coordinate. An inverted region such as (100, 100, 50, 50) is accepted and stored as given.
    const struct { int x0, y0, x1, y1; bool ok; } cases[] = {
        {0, 0, 640, 480, true},   {100, 100, 50, 50, true},  // inverted regions are stored; the search refuses them
        {10, 10, 10, 50, false},  {10, 10, 50, 10, false},  {-1, 0, 10, 10, false},
        {0, -1, 10, 10, false},   {0, 0, -5, 10, false},    {0, 0, 10, -5, false},
    };
    for (const auto& c : cases) {
        if (c.ok) {
            CRoiDescriptor d(c.x0, c.y0, c.x1, c.y1);
            EXPECT_EQ(d.x1, c.x1);
            EXPECT_EQ(d.y1, c.y1);
        } else {
            EXPECT_THROW(CRoiDescriptor(c.x0, c.y0, c.x1, c.y1), Segmentation::CSegmentationError)
                << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1;
        }
    }
    CRoiDescriptor d(1, 2, 3, 4);
    d.kind = kSearchPackedEyeCheck;
    d.maxPupilRadiusFull = 80.0;
    // (5, 5, 5, 9) has zero width, so it throws.
    EXPECT_THROW(d.SetRoi(5, 5, 5, 9), Segmentation::CSegmentationError);
    // After a refused region, x0 and kind keep their earlier values.
    EXPECT_EQ(d.x0, 1);  // a refused region changes nothing
    EXPECT_EQ(d.kind, kSearchPackedEyeCheck);
    // A successful SetRoi resets kind to kSearchExtraction and maxPupilRadiusFull to 0.0. Any
    // custom values have to be set again after each SetRoi.
    d.SetRoi(5, 6, 7, 8);
    EXPECT_EQ(d.kind, kSearchExtraction);
    EXPECT_EQ(d.maxPupilRadiusFull, 0.0);
}

TEST(CSegmentationResult, CopiesOwnTheirContours)
{
    // Copy assignment has to replace the contours, not merge into them. b's harmonic 2, set before
    // the assignment, reads 0 afterwards, and changing a after the copy does not reach b.
    CSegmentationResult a;
    a.pupilFound = 1;
    a.pupilContour.SetHarmonic(0, 40.0);
    a.irisContour.SetSineHarmonic(1, 2.0);
    a.finderName = "x";
    CSegmentationResult b;
    b.pupilContour.SetHarmonic(2, 7.0);
    b = a;
    a.pupilContour.SetHarmonic(0, 1.0);
    EXPECT_EQ(b.pupilContour.FindHarmonic(0), 40.0);
    EXPECT_EQ(b.pupilContour.FindHarmonic(2), 0.0);
    EXPECT_EQ(b.irisContour.FindSineHarmonic(1), 2.0);
    EXPECT_EQ(b.finderName, "x");
    EXPECT_EQ(b.pupilFound, 1);
}

namespace {

// A finder that records what Find receives, so the test can see how RunFinder prepared the result
// and the view.
class CRecordingFinder : public CFinder {
public:
    std::string GetName() const override { return "Recorder"; }
    void Find(CSegmentationResult& result, CImageView image) override
    {
        seenStride = image.stride;
        seenName = result.finderName;
        seenWidth = result.width;
        result.pupilFound = 1;
    }
    int seenStride = -1;
    int seenWidth = -1;
    std::string seenName;
};

}  // namespace

// RunFinder puts the finder's GetName into finderName and the view's width and height into the
// result before Find runs. The view Find receives has stride 40, the width, not the 64 set here.
// Changes Find makes to the result (pupilFound) remain afterwards.
TEST(RunFinder, NamesAndSizesTheResultBeforeFind)
{
    std::vector<unsigned char> pixels(40 * 30, 0);
    CImageView view(pixels.data(), 40, 30);
    view.stride = 64;
    CRecordingFinder finder;
    CSegmentationResult result;
    result.finderName = "old";
    RunFinder(finder, result, view);
    EXPECT_EQ(finder.seenName, "Recorder");
    EXPECT_EQ(finder.seenWidth, 40);
    EXPECT_EQ(finder.seenStride, 40);
    EXPECT_EQ(result.height, 30);
    EXPECT_EQ(result.pupilFound, 1);
}
