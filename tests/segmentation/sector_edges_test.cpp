#include <gtest/gtest.h>

#include <vector>

#include "imaging/derivative.h"
#include "imaging/exceptions.h"
#include "segmentation/sector_edges.h"

using namespace Corvane;

namespace {

constexpr int kColumns = 256, kRows = 60;

// The sector search as the pupil core sets it up.
CBoundarySearchParams CoreParams()
{
    CBoundarySearchParams p(8, 0.35);
    p.minBinWidth = 4;
    p.minPeakFraction = 0.35;
    p.bandHeight = 4;
    p.minPercent = 4.8;
    return p;
}

// Polar strip whose columns step from dark to bright at row `edgeRow` (grey `inside` then `outside`).
void Step(vigra::BImage& strip, int sector, int edgeRow, int inside, int outside)
{
    for (int x = sector * 8; x < sector * 8 + 8; ++x)
        for (int y = 0; y < kRows; ++y) strip(x, y) = static_cast<vigra::UInt8>(y < edgeRow ? inside : outside);
}

}  // namespace

TEST(FindSectorEdges, FindsTheStepAndRefusesUnclearSectors)
{
    vigra::BImage strip(kColumns, kRows), validity(kColumns, kRows, vigra::UInt8(1));
    for (int s = 0; s < 32; ++s) Step(strip, s, 30, 20, 100);
    Step(strip, 3, 30, 60, 60);    // flat: no edge at all
    Step(strip, 5, 30, 100, 104);  // a step, but with too little contrast
    Step(strip, 7, 30, 100, 20);   // bright inside, dark outside: the wrong direction
    for (int x = 72; x < 80; ++x)  // sector 9: two equal steps 22 rows apart
        for (int y = 0; y < kRows; ++y) strip(x, y) = (y < 20 || (y >= 30 && y < 42)) ? 20 : 100;
    for (int x = 88; x < 96; ++x)  // sector 11: nothing valid
        for (int y = 0; y < kRows; ++y) validity(x, y) = 0;
    vigra::BImage edges(kColumns, kRows);
    DerivativeResponseToBytes(edges, strip);

    std::vector<bool> flags;
    std::vector<int> radii;
    FindSectorEdges(CoreParams(), flags, radii, strip, edges, validity, 5, 5);
    ASSERT_EQ(flags.size(), 32u);
    ASSERT_EQ(radii.size(), 32u);
    for (int s = 0; s < 32; ++s) {
        const bool unclear = s == 3 || s == 5 || s == 7 || s == 9 || s == 11;
        EXPECT_EQ(flags[s], !unclear) << "sector " << s;
        if (!unclear) {
            EXPECT_NEAR(radii[s], 30, 1) << "sector " << s;
        }
    }
    // A peak that fails only the contrast test still reports its row.
    EXPECT_NEAR(radii[5], 30, 1);
}

TEST(FindSectorEdges, NoValidPixelReportsEverySectorMissing)
{
    vigra::BImage strip(kColumns, kRows), validity(kColumns, kRows, vigra::UInt8(0));
    for (int s = 0; s < 32; ++s) Step(strip, s, 30, 20, 100);
    vigra::BImage edges(kColumns, kRows);
    DerivativeResponseToBytes(edges, strip);
    std::vector<bool> flags{true};
    std::vector<int> radii{99};
    FindSectorEdges(CoreParams(), flags, radii, strip, edges, validity, 7, 5);
    EXPECT_EQ(flags, std::vector<bool>(32, false));
    EXPECT_EQ(radii, std::vector<int>(32, 7));
}

TEST(FindSectorEdges, ArgumentChecks)
{
    vigra::BImage a(64, 30), b(64, 30), small(64, 29), empty;
    std::vector<bool> flags;
    std::vector<int> radii;
    EXPECT_THROW(FindSectorEdges(CoreParams(), flags, radii, a, b, small, 5, 5), Segmentation::CSegmentationError);
    EXPECT_THROW(FindSectorEdges(CoreParams(), flags, radii, empty, empty, empty, 5, 5),
                 Segmentation::CSegmentationError);
    EXPECT_THROW(FindSectorEdges(CoreParams(), flags, radii, a, b, a, -1, 5), Segmentation::CSegmentationError);

    EXPECT_THROW(CBoundarySearchParams(-1, 0.35), Segmentation::CSegmentationError);
    EXPECT_THROW(CBoundarySearchParams(8, 0.0), Segmentation::CSegmentationError);
    EXPECT_THROW(CBoundarySearchParams(8, 1.0), Segmentation::CSegmentationError);
    EXPECT_THROW(CSegmentationSettings(0, -1), Segmentation::CSegmentationError);

    // A sector needs at least minRows rows between inner and the reserve.
    const CSegmentationSettings settings(10, 15);
    bool found = true;
    int radius = -1;
    vigra::BImage block(8, 30), rows29(8, 29);
    EXPECT_NO_THROW(FindSectorEdge(settings, found, radius, block, block, block, 1.0));
    EXPECT_THROW(FindSectorEdge(settings, found, radius, rows29, rows29, rows29, 1.0),
                 Segmentation::CSegmentationError);
    EXPECT_THROW(FindSectorEdge(settings, found, radius, block, rows29, block, 1.0), Segmentation::CSegmentationError);
}
