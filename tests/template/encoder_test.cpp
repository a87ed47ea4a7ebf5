#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

namespace {

// The encoder's steps written out plainly, one array per stage, with the constants typed in again: the
// production encoder reads every rotation from shared circular row sums, and this catches any way in
// which that shortcut (or a constant) strays from the plain computation.

// Rows 72 -> 136: rows 0 to 3 once, each later block of four twice, rows 68 to 71 once.
std::vector<std::uint8_t> PlainExpandRows(const Strip& strip)
{
    std::vector<std::uint8_t> expanded(136 * 512);
    auto copyRow = [&](int to, int from) {
        std::memcpy(&expanded[to * 512], &strip[from * 512], 512);
    };
    for (int t = 0; t < 4; ++t) copyRow(t, t);
    for (int k = 1; k <= 16; ++k) {
        for (int t = 0; t < 4; ++t) {
            copyRow(8 * k - 4 + t, 4 * k + t);
            copyRow(8 * k + t, 4 * k + t);
        }
    }
    for (int t = 0; t < 4; ++t) copyRow(132 + t, 68 + t);
    return expanded;
}

// Shear into 528 columns.
std::vector<double> PlainShear(const std::vector<std::uint8_t>& expanded)
{
    std::vector<double> work(136 * 528);
    for (int y = 0; y < 136; ++y)
        for (int x = 0; x < 528; ++x) work[y * 528 + x] = expanded[y * 512 + (x + 135 - y) % 512];
    return work;
}

// Patch usability and windowed sums.
void PlainPatchSums(const std::vector<double>& work, bool (&usable)[17][87], std::vector<double>& sums)
{
    const double window[12] = {0.1883, 0.6113, 0.9505, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.9505, 0.6113, 0.1883};
    const double rowWeight[8] = {0.03636765541778068, 0.09520852192585419, 0.1052609418749079,
                                 0.1052609418749079,  0.1052609418749079,  0.1052609418749079,
                                 0.09520852192585419, 0.03636765541778068};
    sums.assign(136 * 87, 0.0);
    for (int j = 0; j < 87; ++j) {
        for (int b = 0; b < 17; ++b) {
            int zeros = 0;
            for (int y = 8 * b; y < 8 * b + 8; ++y)
                for (int x = 6 * j; x < 6 * j + 12; ++x) zeros += work[y * 528 + x] == 0.0;
            usable[b][j] = zeros < 1;
        }
        for (int y = 0; y < 136; ++y) {
            double sum = 0.0;
            for (int i = 0; i < 12; ++i) sum += work[y * 528 + 6 * j + i] * window[i];
            sums[y * 87 + j] = rowWeight[y % 8] * sum;
        }
    }
}

// Orthonormal DCT-II along each band, coefficients 0 to 3.
void PlainBandFeatures(const std::vector<double>& sums, double (&features)[17][87][4])
{
    const double pi = std::acos(-1.0);
    for (int b = 0; b < 17; ++b) {
        for (int j = 0; j < 87; ++j) {
            for (int k = 0; k < 4; ++k) {
                double sum = 0.0;
                for (int n = 0; n < 8; ++n) sum += sums[(8 * b + n) * 87 + j] * std::cos(pi * (2 * n + 1) * k / 16.0);
                features[b][j][k] = (k == 0 ? std::sqrt(1.0 / 8.0) : 0.5) * sum;
            }
        }
    }
}

void PlainEncode(const Strip& strip, CIrisCodeBits& bits, CIrisCodeMask& mask)
{
    const std::vector<double> work = PlainShear(PlainExpandRows(strip));
    bool usable[17][87];
    std::vector<double> sums;
    PlainPatchSums(work, usable, sums);
    double features[17][87][4];
    PlainBandFeatures(sums, features);
    // Signs of neighbour differences.
    for (int b = 0; b < 17; ++b) {
        for (int j = 0; j < 86; ++j) {
            mask(b, j) = usable[b][j] && usable[b][j + 1];
            for (int k = 0; k < 4; ++k) bits(b, j, k) = features[b][j][k] - features[b][j + 1][k] > 0;
        }
    }
}

}  // namespace

TEST(IrisCodeEncoder, EveryRowEqualsThePlainComputationOfItsRotatedStrip)
{
    // Texture with a few unusable pixels, so both code and mask bits are exercised.
    Strip strip = TemplateTest::MakeTexturedStrip(5);
    const int holes[][2] = {{0, 0}, {511, 71}, {300, 17}, {5, 40}, {140, 66}};
    for (const auto& h : holes) strip[h[1] * kStripWidth + h[0]] = 0;
    const std::vector<int> shifts = MakeShiftList(13);
    const CTemplateCode code = GenerateTemplate(View(strip), shifts);

    std::vector<std::uint8_t> rotated;
    CIrisCodeBits bits;
    CIrisCodeMask mask;
    std::uint8_t row[kIrisCodeRowBytes];
    for (std::size_t r = 0; r < shifts.size(); ++r) {
        RotateStrip(shifts[r], View(strip), rotated);
        PlainEncode(rotated, bits, mask);
        PackIrisCodeRow(bits, mask, row);
        EXPECT_EQ(0, std::memcmp(row, code.bytes.data() + r * kIrisCodeRowBytes, kIrisCodeRowBytes))
            << "shift " << shifts[r];
    }
    EXPECT_LT(OnesIn(code.bytes.data() + kMaskPlaneOffset, kIrisCodePlaneBytes), kSelectedCodeBits);
}
