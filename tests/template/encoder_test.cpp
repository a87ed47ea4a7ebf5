#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "imaging/exceptions.h"
#include "template/iris_code_encoder.h"
#include "tests/template/template_test_support.h"

using namespace Corvane;
using TemplateTest::Strip;
using TemplateTest::View;

namespace {

int OnesIn(const std::uint8_t* p, std::size_t n)
{
    int ones = 0;
    for (std::size_t i = 0; i < n; ++i) ones += __builtin_popcount(p[i]);
    return ones;
}

}  // namespace

TEST(IrisCodeEncoder, SelectionTableKeeps920Positions)
{
    const int perBand[kCodeBands] = {50, 47, 64, 65, 71, 70, 65, 67, 61, 54, 50, 50, 47, 51, 51, 27, 30};
    const CBitSelectionMask selection;
    EXPECT_EQ(selection.SelectedCount(), kSelectedCodeBits);
    for (int b = 0; b < kCodeBands; ++b) {
        int kept = 0;
        for (int j = 0; j < kCodePositions; ++j) kept += selection.Selected(b, j);
        EXPECT_EQ(kept, perBand[b]) << "band " << b;
    }
}

TEST(IrisCodeEncoder, ShiftListsFollowTheTemplateType)
{
    const struct { int type; std::vector<int> shifts; } cases[] = {
        {1, {0}},
        {5, {-12, -6, 0, 6, 12}},
        {7, {-12, -8, -4, 0, 4, 8, 12}},
        {9, {-12, -9, -6, -3, 0, 3, 6, 9, 12}},
        {13, {-12, -10, -8, -6, -4, -2, 0, 2, 4, 6, 8, 10, 12}},
    };
    for (const auto& c : cases) EXPECT_EQ(MakeShiftList(c.type), c.shifts) << c.type;
    const std::vector<int> all = MakeShiftList(25);
    ASSERT_EQ(all.size(), 25u);
    EXPECT_EQ(all[12], 0);
    for (int type : {0, 2, 12, 26}) EXPECT_THROW(MakeShiftList(type), Template::CTemplateError) << type;
    EXPECT_EQ(MakeCoefficientIndexList(), (std::vector<int>{0, 1, 2, 3}));
}

TEST(IrisCodeEncoder, RefusesUnusableInput)
{
    const Strip zeros(kStripWidth * kStripHeight, 0);
    EXPECT_THROW(GenerateTemplate(View(zeros), {0}), Template::CTemplateError);
    const Strip texture = TemplateTest::MakeTexturedStrip(1);
    EXPECT_THROW(GenerateTemplate(View(texture), {}), Template::CTemplateError);
    const struct { int w, h; } sizes[] = {{511, 72}, {512, 71}, {72, 512}, {0, 0}};
    for (const auto& s : sizes) {
        EXPECT_THROW(GenerateTemplate(StripView{texture.data(), s.w, s.h, s.w}, {0}), Template::CTemplateError)
            << s.w << "x" << s.h;
    }
    EXPECT_THROW(GenerateTemplate(StripView{nullptr, 512, 72, 512}, {0}), Template::CTemplateError);
}

TEST(IrisCodeEncoder, ConstantStripHasNoCodeBitsAndAFullMask)
{
    const Strip flat(kStripWidth * kStripHeight, 100);
    const CTemplateCode code = GenerateTemplate(View(flat), MakeShiftList(13));
    ASSERT_EQ(code.rowsWritten, 13);
    for (int r = 0; r < 13; ++r) {
        const std::uint8_t* row = code.bytes.data() + r * kIrisCodeRowBytes;
        EXPECT_EQ(OnesIn(row, kMaskPlaneOffset), 0) << r;
        EXPECT_EQ(OnesIn(row + kMaskPlaneOffset, kIrisCodePlaneBytes), kSelectedCodeBits) << r;
    }
}

TEST(IrisCodeEncoder, SingleUsablePixelLeavesEveryPositionMasked)
{
    Strip strip(kStripWidth * kStripHeight, 0);
    strip[40 * kStripWidth + 100] = 77;
    CIrisCodeBits bits;
    CIrisCodeMask mask;
    EncodeIrisCode(View(strip), bits, mask);
    for (int b = 0; b < kCodeBands; ++b)
        for (int j = 0; j < kCodePositions; ++j) ASSERT_EQ(mask(b, j), 0) << b << "," << j;
    EXPECT_EQ(GenerateTemplate(View(strip), {0}).rowsWritten, 1);
}

TEST(IrisCodeEncoder, ZeroPixelMasksTheNeighbouringPositionsOfItsBands)
{
    // Strip row 30 feeds expanded rows 54 and 58 (bands 6 and 7); after the shear column 256 lands in
    // work columns 175 and 179, inside patches 28 and 29, which clear positions 27 to 29.
    Strip strip = TemplateTest::MakeTexturedStrip(3);
    strip[30 * kStripWidth + 256] = 0;
    CIrisCodeBits bits;
    CIrisCodeMask mask;
    EncodeIrisCode(View(strip), bits, mask);
    std::set<std::pair<int, int>> cleared;
    for (int b = 0; b < kCodeBands; ++b)
        for (int j = 0; j < kCodePositions; ++j)
            if (!mask(b, j)) cleared.insert({b, j});
    const std::set<std::pair<int, int>> expected = {{6, 27}, {6, 28}, {6, 29}, {7, 27}, {7, 28}, {7, 29}};
    EXPECT_EQ(cleared, expected);
}

TEST(IrisCodeEncoder, RotationMovesColumnsTowardHigherX)
{
    Strip strip(kStripWidth * kStripHeight, 50);
    for (int y = 0; y < kStripHeight; ++y) strip[y * kStripWidth] = 200;
    std::vector<std::uint8_t> rotated;
    RotateStrip(2, View(strip), rotated);
    EXPECT_EQ(rotated[2], 200);
    EXPECT_EQ(rotated[0], 50);
    RotateStrip(-3, View(strip), rotated);
    EXPECT_EQ(rotated[71 * kStripWidth + 509], 200);
    RotateStrip(512 + 1, View(strip), rotated);
    EXPECT_EQ(rotated[1], 200);
    EXPECT_THROW(RotateStrip(1, StripView{strip.data(), 256, 72, 256}, rotated), Template::CTemplateError);
}

TEST(IrisCodeEncoder, RowsOfARotatedStripAreShiftedRowsOfTheOriginal)
{
    const Strip strip = TemplateTest::MakeTexturedStrip(7);
    const std::vector<int> shifts = MakeShiftList(13);
    const CTemplateCode original = GenerateTemplate(View(strip), shifts);

    // A textured strip gives balanced code bits and a full mask.
    for (std::size_t k = 0; k < 4; ++k) {
        const int ones = OnesIn(original.bytes.data() + 6 * kIrisCodeRowBytes + k * kIrisCodePlaneBytes, 115);
        EXPECT_GT(ones, 920 * 3 / 10) << "plane " << k;
        EXPECT_LT(ones, 920 * 7 / 10) << "plane " << k;
    }

    // Each row is the code of a rotated copy of the strip.
    std::vector<std::uint8_t> rotated;
    CIrisCodeBits bits;
    CIrisCodeMask mask;
    std::uint8_t row[kIrisCodeRowBytes];
    for (std::size_t r = 0; r < shifts.size(); ++r) {
        RotateStrip(shifts[r], View(strip), rotated);
        EncodeIrisCode(View(rotated), bits, mask);
        PackIrisCodeRow(bits, mask, row);
        EXPECT_EQ(0, std::memcmp(row, original.bytes.data() + r * kIrisCodeRowBytes, kIrisCodeRowBytes)) << r;
    }

    RotateStrip(4, View(strip), rotated);
    const CTemplateCode moved = GenerateTemplate(View(rotated), shifts);
    // Row for shift t of the rotated strip equals row for shift t + 4 of the original.
    for (int r = 0; r + 2 < 13; ++r)
        EXPECT_EQ(0, std::memcmp(moved.bytes.data() + r * kIrisCodeRowBytes,
                                 original.bytes.data() + (r + 2) * kIrisCodeRowBytes, kIrisCodeRowBytes))
            << "row " << r;
    EXPECT_NE(0, std::memcmp(moved.bytes.data(), original.bytes.data(), kIrisCodeRowBytes));

    // The middle row of a 13-row template is the one-row template.
    const CTemplateCode single = GenerateTemplate(View(strip), MakeShiftList(1));
    EXPECT_EQ(0, std::memcmp(single.bytes.data(), original.bytes.data() + 6 * kIrisCodeRowBytes, kIrisCodeRowBytes));
}
