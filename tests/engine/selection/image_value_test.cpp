// The value record: reset and field copies, the better-value rule and the distance status.
#include <gtest/gtest.h>

#include "engine/selection/image_value.h"
#include "engine/selection/selection_table.h"

using namespace Corvane;

// Reset is checked to keep the enrolment kind, the mode code and the image buffers (grey byte 100
// stays 9), while zeroing the validity, scores, radius, frame and generation numbers and both
// templates; 7535 is the last byte of a 7536-byte template, so the template clearing covers the
// whole buffer.
TEST(ImageValue, ResetKeepsKindModeAndImagesAndClearsTemplates)
{
    CImageValue v(624, 7536);
    ASSERT_TRUE(v.HasAllBuffers());
    EXPECT_EQ(v.modeCode, kNoModeCode);
    v.enrolment = 1;
    v.modeCode = kDefaultModeCode;
    v.valid = 1;
    v.focusScore = 22.5;
    v.irisRadius = 120;
    v.frameNumber = 77;
    v.generation = 3;
    v.grey.data[100] = 9;
    v.enrolTemplate.data[0] = 1;
    v.matchTemplate.data[7535] = 2;
    v.Reset();
    EXPECT_EQ(v.enrolment, 1);
    EXPECT_EQ(v.modeCode, 6);
    EXPECT_EQ(v.valid, 0);
    EXPECT_EQ(v.focusScore, 0.0);
    EXPECT_EQ(v.irisRadius, 0);
    EXPECT_EQ(v.frameNumber, 0u);
    EXPECT_EQ(v.generation, 0u);
    EXPECT_EQ(v.grey.data[100], 9);
    EXPECT_EQ(v.enrolTemplate.data[0], 0);
    EXPECT_EQ(v.matchTemplate.data[7535], 0);

    // Field copies carry neither buffers nor the owner.
    CImageValue w(0, 0);
    // Built with zero template sizes, the value still reports all buffers present although its
    // enrolment template pointer is null, so a zero-size template counts as present.
    EXPECT_TRUE(w.HasAllBuffers());
    EXPECT_EQ(w.enrolTemplate.data, nullptr);
    // The cast address only marks the owner so the test can see afterwards that CopyFieldsFrom
    // left it unchanged.
    w.owner = reinterpret_cast<CRecyclePool*>(&v);
    std::uint8_t* greyBefore = w.grey.data;
    w.CopyFieldsFrom(v);
    EXPECT_EQ(w.modeCode, 6);
    EXPECT_EQ(w.grey.data, greyBefore);
    EXPECT_EQ(w.owner, reinterpret_cast<CRecyclePool*>(&v));

    // A buffer that failed to allocate makes the value unusable.
    v.matchTemplate.Release();
    EXPECT_FALSE(v.HasAllBuffers());
}

TEST(ImageValue, BetterValueByUsableIrisThenFocus)
{
    struct Case {
        double usableA, focusA, usableB, focusB;
        bool bBetter;
    };
    // Worked cases: 86 against 80 is 6 points more usable iris, so B wins with focus 10 against
    // 30; 85 against 80 is within 5, so the higher focus decides; 84 against 80 with equal focus
    // is not better; with no usable iris at all, 19.5 beats 19.
    const Case cases[] = {
        {80, 30, 86, 10, true},   // more than 5 points more usable iris wins whatever the focus
        {86, 10, 80, 30, false},
        {80, 10, 85, 30, true},   // within 5 points: the higher focus
        {85, 30, 80, 10, false},
        {80, 20, 84, 20, false},  // equal focus: not better
        {0, 19, 0, 19.5, true},
    };
    for (const Case& c : cases) {
        ImageValueFields a, b;
        a.usableIris = c.usableA;
        a.focusScore = c.focusA;
        b.usableIris = c.usableB;
        b.focusScore = c.focusB;
        EXPECT_EQ(IsBetterValue(a, b), c.bBetter) << c.usableA << " " << c.usableB;
    }
}

TEST(ImageValue, DistanceStatusInModeSix)
{
    // The radius limits in the cases below are those of mode 6, so the table must be selected
    // before DistanceStatus is called.
    ASSERT_TRUE(SelectParameterTable(kDefaultModeCode));
    struct Case {
        bool enrolment;
        std::uint8_t irisFound;
        std::int32_t radius;
        std::int32_t status;
        std::int32_t expected;
    };
    // In enrolment, radii 96 to 139 are right, 95 and below too far, 140 and above too close; in
    // match, 93 is already right. A preset eye-check failure survives only when the iris was
    // found: with irisFound 0 the result is no iris whatever the status.
    const Case cases[] = {
        {true, 1, 95, 0, kDistanceTooFar},      {true, 1, 96, 0, kDistanceRight},
        {true, 1, 139, 0, kDistanceRight},      {true, 1, 140, 0, kDistanceTooClose},
        {true, 1, 170, 0, kDistanceTooClose},   {false, 1, 93, 0, kDistanceRight},
        {true, 1, 93, 0, kDistanceTooFar},      {true, 0, 120, 0, kDistanceNoIris},
        {true, 1, 120, kDistanceEyeCheckFailed, kDistanceEyeCheckFailed},
        {true, 0, 120, kDistanceEyeCheckFailed, kDistanceNoIris},
    };
    for (const Case& c : cases) {
        ImageValueFields v;
        v.enrolment = c.enrolment ? 1 : 0;
        v.irisFound = c.irisFound;
        v.irisRadius = c.radius;
        v.status = c.status;
        EXPECT_EQ(DistanceStatus(v), c.expected) << c.radius << (c.enrolment ? " E" : " M");
    }
}
