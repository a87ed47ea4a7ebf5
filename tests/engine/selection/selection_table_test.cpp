// Mode table lookups.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/selection/selection_table.h"

using namespace Corvane;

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
            const SelectionParams* before = &CurrentSelectionParams();
            EXPECT_FALSE(SelectParameterTable(c.code));
            EXPECT_EQ(&CurrentSelectionParams(), before);
            continue;
        }
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->modeCode, c.rowMode);
        EXPECT_EQ(row->enrol.focusThreshold, c.enrolFocus);
        EXPECT_EQ(row->match.irisRadiusUpper, c.matchIrisUpper);
        EXPECT_TRUE(SelectParameterTable(c.code));
        EXPECT_EQ(&CurrentSelectionParams(), row);
    }
    EXPECT_EQ(FindSelectionParams(2), FindSelectionParams(1));
    EXPECT_TRUE(SelectParameterTable(6));
}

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
    EXPECT_EQ(seven.secondaryFocusThreshold, seven.enrol.focusThreshold);
    EXPECT_EQ(seven.enrol.pupilRadiusMin, 20);
    EXPECT_EQ(seven.enrol.pupilRadiusMax, 120);

    // Only 0x800068 clears the liveness flag.
    for (const SelectionParams& row : SelectionTable)
        EXPECT_EQ(row.liveness, row.modeCode == 0x800068 ? 0 : 1) << row.modeCode;
    EXPECT_EQ(GateThreshold(six, true), 15.0);
    EXPECT_EQ(GateThreshold(*FindSelectionParams(0x800065), false), 30.0);
}

TEST(SelectionTable, CurrentRowIsThatOfModeSixBeforeAnySetUp)
{
    // A fresh process: other tests of this program select rows.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(CurrentSelectionParams().modeCode == 6 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
