/*
 * Checks that the authentication arguments parse, in order, as mode, port and option, each an int.
 * An argument counts as zero when it is missing, empty, fractional or outside the int range.
 * Surrounding spaces and a sign are accepted, and arguments beyond the third are ignored.
 */
#include <gtest/gtest.h>

#include "apps/common/auth_arguments.h"

using IRIS_App::Parse_Auth_Arguments;
using IRIS_App::S_Auth_Arguments;

TEST(AuthArguments, MissingOrNonIntegerArgumentsCountAsZero)
{
    // Parsing stops at the first argument that is not an integer. For example, "x","5","255" gives
    // 0,0,0 and "2","y","255" gives 2,0,0, so valid values after a bad one are dropped as well.
    const struct {
        std::vector<std::string> args;
        S_Auth_Arguments expected;
    } rows[] = {
        {{}, {0, 0, 0}},
        {{"1", "0"}, {1, 0, 0}},
        {{"2", "0", "255"}, {2, 0, 255}},
        {{"x", "5", "255"}, {0, 0, 0}},
        {{"2", "y", "255"}, {2, 0, 0}},
        {{"3", "8080", "z"}, {3, 8080, 0}},
        {{" 1 ", "+0", "-7"}, {1, 0, -7}},
        {{"1.0"}, {0, 0, 0}},
        {{"2147483647", "-2147483648"}, {2147483647, -2147483648, 0}},
        {{"2147483648", "5"}, {0, 0, 0}},
        {{"", "5"}, {0, 0, 0}},
        {{"1", "2", "3", "4"}, {1, 2, 3}},
    };
    for (const auto& row : rows) {
        const S_Auth_Arguments got = Parse_Auth_Arguments(row.args);
        EXPECT_EQ(got.mode, row.expected.mode) << ::testing::PrintToString(row.args);
        EXPECT_EQ(got.port, row.expected.port) << ::testing::PrintToString(row.args);
        EXPECT_EQ(got.option, row.expected.option) << ::testing::PrintToString(row.args);
    }
}
