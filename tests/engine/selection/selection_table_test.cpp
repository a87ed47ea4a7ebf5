// Mode table lookups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <set>
#include <vector>

#include "engine/selection/selection_table.h"

using namespace Corvane;

// Listed codes must resolve to a row whose modeCode is the expected one, and selecting them must
// make that row current. Unlisted codes, including 0, 8, 0x800003 and -1, must give null and leave
// the selection alone. Codes 1, 2 and 3 all expect modeCode 1, so one row serves all three.
TEST(SelectionTable, LookupsByModeCode)
{
    struct Case {
        std::int32_t code;
        std::int32_t rowMode;  // 0: not listed
        double enrolFocus;
        std::int32_t matchIrisUpper;
    };
    const Case cases[] = {
        {1, 1, 9.5, 130},         {2, 1, 9.5, 130},         {3, 1, 9.5, 130},         {4, 4, 9.5, 130},
        {5, 5, 9.5, 130},         {6, 6, 19.0, 140},        {7, 7, 20.0, 150},        {4097, 4097, 9.5, 158},
        {4098, 4098, 9.5, 167},   {0x800001, 0x800001, 15.0, 170}, {0x800002, 0x800002, 9.0, 150},
        {0x800065, 0x800065, 30.0, 150}, {0x800066, 0x800066, 32.0, 150}, {0x800067, 0x800067, 27.0, 150},
        {0x800068, 0x800068, 20.0, 150}, {0x8F0000, 0x8F0000, 1.0, 130},
        {0, 0, 0, 0},             {8, 0, 0, 0},             {0x800003, 0, 0, 0},      {-1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const SelectionParams* row = FindSelectionParams(c.code);
        if (c.rowMode == 0) {
            EXPECT_EQ(row, nullptr);
            // The address of the current row is taken before the refused selection, so the check
            // shows the very same row stays current, not merely one with equal values.
            const SelectionParams* before = &CurrentSelectionParams();
            EXPECT_FALSE(SelectParameterTable(c.code));
            EXPECT_EQ(&CurrentSelectionParams(), before);
            continue;
        }
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->modeCode, c.rowMode);
        // Focus thresholds are compared exactly, which holds because the expected values such as
        // 9.5 and 19.0 are exact in binary.
        EXPECT_EQ(row->enrol.focusThreshold, c.enrolFocus);
        EXPECT_EQ(row->match.irisRadiusUpper, c.matchIrisUpper);
        EXPECT_TRUE(SelectParameterTable(c.code));
        // Comparing addresses shows that a successful selection makes the table row itself
        // current.
        EXPECT_EQ(&CurrentSelectionParams(), row);
    }
    // Besides equal contents, codes 1 and 2 give the same row object.
    EXPECT_EQ(FindSelectionParams(2), FindSelectionParams(1));
    // Leaves mode 6 selected again. Without this, 0x8F0000, the last listed code selected in the
    // loop, would stay current for the tests that follow in this program.
    EXPECT_TRUE(SelectParameterTable(6));
}

// Spot checks of modes 6 and 7, the liveness flag of every row, and how GateThreshold picks a
// focus threshold.
TEST(SelectionTable, RowsOfTheSupportedModes)
{
    const SelectionParams& six = *FindSelectionParams(6);
    EXPECT_EQ(six.enrolHold, 300);
    EXPECT_EQ(six.matchHold, 300);
    EXPECT_EQ(six.enrol.irisRadiusLower, 95);
    EXPECT_EQ(six.match.irisRadiusLower, 90);
    EXPECT_EQ(six.match.focusThreshold, 18.0);
    EXPECT_EQ(six.secondaryFocusThreshold, 15.0);
    EXPECT_EQ(six.fake.pupilDarkness, 7.0);

    // In mode 7 the secondary threshold equals the primary: the distance thread never gets a frame.
    const SelectionParams& seven = *FindSelectionParams(7);
    EXPECT_EQ(seven.enrolHold, 3000);
    // Mode 7's secondary and enrolment thresholds are both 20.0, so no frame can pass one and fail
    // the other.
    EXPECT_EQ(seven.secondaryFocusThreshold, seven.enrol.focusThreshold);
    EXPECT_EQ(seven.enrol.pupilRadiusMin, 20);
    EXPECT_EQ(seven.enrol.pupilRadiusMax, 120);

    // Only 0x800068 clears the liveness flag.
    for (const SelectionParams& row : SelectionTable)
        EXPECT_EQ(row.liveness, row.modeCode == 0x800068 ? 0 : 1) << row.modeCode;
    // With true, mode 6 gives its secondary threshold 15.0 rather than its enrolment 19.0 or match
    // 18.0. With false, 0x800065 gives 30.0, its focus threshold, and not its secondary 0.0.
    EXPECT_EQ(GateThreshold(six, true), 15.0);
    EXPECT_EQ(GateThreshold(*FindSelectionParams(0x800065), false), 30.0);
}

TEST(SelectionTable, EveryCellOfTheModeTable)
{
    // The mode table as published, one line a row: the mode codes that select it, hold E / M, focus E,
    // iris E, pupil E, focus M, iris M, pupil M, secondary focus, liveness, fake-iris limits.
    struct Row {
        std::vector<std::int32_t> codes;
        std::int32_t holdE, holdM;
        double focusE;
        std::int32_t irisE[2], pupilE[2];
        double focusM;
        std::int32_t irisM[2], pupilM[2];
        double secondary;
        std::int32_t live;
        double fake[5];  // edge ratio min and max, iris-box density, ring density, pupil darkness
    };
    const Row rows[] = {
        {{1, 2, 3}, 300, 300, 9.5, {90, 130}, {10, 90}, 9.0, {90, 130}, {10, 90}, 5.5, 1, {0.35, 1.0, 0.15, 0.2, 3.0}},
        {{4}, 150, 60, 9.5, {100, 130}, {10, 90}, 9.5, {90, 130}, {10, 90}, 5.0, 1, {0.35, 1.0, 0.15, 0.2, 3.0}},
        {{5}, 150, 60, 9.5, {100, 130}, {10, 90}, 9.5, {90, 130}, {10, 90}, 5.5, 1, {0.35, 1.0, 0.15, 0.2, 3.0}},
        {{6}, 300, 300, 19.0, {95, 140}, {10, 90}, 18.0, {90, 140}, {10, 90}, 15.0, 1, {0.9, 1.5, 0.25, 0.25, 7.0}},
        {{7}, 3000, 3000, 20.0, {110, 150}, {20, 120}, 20.0, {110, 150}, {20, 120}, 20.0, 1, {0.9, 1.5, 0.25, 0.25, 7.0}},
        {{4097}, 60, 90, 9.5, {150, 158}, {10, 130}, 9.5, {150, 158}, {10, 130}, 5.5, 1, {0.35, 1.0, 0.15, 0.2, 3.0}},
        {{4098}, 60, 90, 9.5, {150, 167}, {10, 120}, 9.5, {150, 167}, {10, 120}, 5.5, 1, {0.35, 1.0, 0.15, 0.2, 3.0}},
        {{0x800001}, 300, 300, 15.0, {140, 160}, {20, 120}, 15.0, {130, 170}, {20, 120}, 5.0, 1, {0.01, 0.5, 0.1, 0.14, 8.0}},
        {{0x800002}, 15, 15, 9.0, {110, 150}, {10, 90}, 9.0, {110, 150}, {10, 90}, 5.0, 1, {0.01, 0.5, 0.09, 0.09, 4.0}},
        {{0x800065}, 90, 30, 30.0, {100, 140}, {10, 130}, 30.0, {100, 150}, {10, 130}, 0.0, 1, {0.01, 0.5, 0.09, 0.09, 4.0}},
        {{0x800066}, 90, 30, 32.0, {100, 140}, {10, 130}, 32.0, {100, 150}, {10, 130}, 0.0, 1, {0.01, 0.5, 0.09, 0.09, 4.0}},
        {{0x800067}, 90, 30, 27.0, {100, 140}, {10, 130}, 27.0, {100, 150}, {10, 130}, 0.0, 1, {0.01, 0.5, 0.09, 0.09, 4.0}},
        {{0x800068}, 90, 30, 20.0, {100, 140}, {10, 130}, 20.0, {100, 150}, {10, 130}, 0.0, 0, {0.01, 0.5, 0.09, 0.09, 4.0}},
        {{0x8F0000}, 60, 120, 1.0, {90, 130}, {10, 80}, 1.0, {90, 130}, {10, 80}, 0.0, 1, {0.35, 1.0, 0.15, 0.2, 3.0}},
    };
    // The expected lines must number exactly kSelectionTableRows, so a table row added without a
    // line here fails the test.
    ASSERT_EQ(std::size(rows), kSelectionTableRows);
    // Checks one limits block, enrolment or match, against a focus threshold and two ranges. In
    // each range the first element is the lower bound and the second the upper.
    const auto expectLimits = [](const char* kind, const SelectionLimits& limits, double focus, const std::int32_t (&iris)[2],
                                 const std::int32_t (&pupil)[2]) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(limits.focusThreshold, focus);
        EXPECT_EQ(limits.irisRadiusLower, iris[0]);
        EXPECT_EQ(limits.irisRadiusUpper, iris[1]);
        EXPECT_EQ(limits.pupilRadiusMin, pupil[0]);
        EXPECT_EQ(limits.pupilRadiusMax, pupil[1]);
    };
    // Holds the distinct rows the codes reach. Together with the count check at the end, it proves
    // that no two expected lines land on the same table row.
    std::set<const SelectionParams*> reached;
    for (const Row& expected : rows) {
        for (const std::int32_t code : expected.codes) {
            SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << code);
            const SelectionParams* row = FindSelectionParams(code);
            ASSERT_NE(row, nullptr);
            reached.insert(row);
            // Each code reports the first code of its line as its modeCode; for example, 3 reports
            // 1.
            EXPECT_EQ(row->modeCode, expected.codes.front());
            EXPECT_EQ(row->enrolHold, expected.holdE);
            EXPECT_EQ(row->matchHold, expected.holdM);
            expectLimits("enrolment", row->enrol, expected.focusE, expected.irisE, expected.pupilE);
            expectLimits("match", row->match, expected.focusM, expected.irisM, expected.pupilM);
            EXPECT_EQ(row->secondaryFocusThreshold, expected.secondary);
            // The iris location words are expected to be zero in every row.
            for (const std::int32_t word : row->irisLocation) EXPECT_EQ(word, 0);
            EXPECT_EQ(row->liveness, expected.live);
            EXPECT_EQ(row->fake.edgeRatioMin, expected.fake[0]);
            EXPECT_EQ(row->fake.edgeRatioMax, expected.fake[1]);
            EXPECT_EQ(row->fake.irisBoxEdgeDensity, expected.fake[2]);
            EXPECT_EQ(row->fake.ringEdgeDensity, expected.fake[3]);
            EXPECT_EQ(row->fake.pupilDarkness, expected.fake[4]);
        }
    }
    EXPECT_EQ(reached.size(), kSelectionTableRows);  // each row of the table is reached by its own codes
}

// The threadsafe death-test style runs this test again in a new copy of the program, so the child
// sees the table as it stands at start-up, untouched by rows other tests selected.
TEST(SelectionTable, CurrentRowIsThatOfModeSixBeforeAnySetUp)
{
    // A fresh process: other tests of this program select rows.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only when the current row is mode 6. The empty pattern accepts any
    // error output, so only the exit code decides.
    EXPECT_EXIT(std::exit(CurrentSelectionParams().modeCode == 6 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
