/*
 * Checks the setting text helpers. ParseWholeNumber must accept only plain decimal digits up to an
 * inclusive maximum and leave its output untouched on refusal. UnusableSettingLine must build a
 * one-line warning with the bad value escaped and shortened. TraceSettingEnables must turn on only
 * for "1", staying quiet for "0" and empty and reporting every other value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/os/setting_text.h"
#include "platform/os/trace.h"

using Platform::ParseWholeNumber;

TEST(SettingText, WholeNumbersAreDigitsOnlyAndWithinRange)
{
    // The maximum is inclusive: "1000" passes while "1001" fails. "18446744073709551616" is one
    // past UINT64_MAX, so overflow must be refused rather than wrap. The last row keeps an
    // embedded NUL inside a three-byte string.
    const struct {
        std::string text;
        std::uint64_t max;
        bool ok;
        std::uint64_t value;
    } rows[] = {
        {"0", 1000, true, 0},
        {"7", 1000, true, 7},
        {"007", 1000, true, 7},
        {"1000", 1000, true, 1000},
        {"1001", 1000, false, 0},
        {"4294967295", 0xFFFFFFFFu, true, 0xFFFFFFFFu},
        {"4294967296", 0xFFFFFFFFu, false, 0},
        {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, false, 0},
        {"99999999999999999999999999", UINT64_MAX, false, 0},
        {"5", 0, false, 0},
        {"", 1000, false, 0},
        {"1e3", 1000, false, 0},
        {" 7x", 1000, false, 0},
        {" 7", 1000, false, 0},
        {"7 ", 1000, false, 0},
        {"-5", 1000, false, 0},
        {"+5", 1000, false, 0},
        {"0x10", 1000, false, 0},
        {"junk", 1000, false, 0},
        {std::string("1\0" "2", 3), 1000, false, 0},
    };
    for (const auto& row : rows) {
        // The 12345 sentinel must survive every refusal, so no partial value may be written.
        std::uint64_t value = 12345;
        EXPECT_EQ(ParseWholeNumber(row.text, row.max, value), row.ok) << '"' << row.text << '"';
        EXPECT_EQ(value, row.ok ? row.value : 12345u) << '"' << row.text << '"';
    }
}

TEST(SettingText, TheUnusableLineShowsTheValueSafely)
{
    EXPECT_EQ(Platform::UnusableSettingLine("capture", "IRIS_SIM_FPS", "1e3", "expected a number", "30 applies"),
              "capture: IRIS_SIM_FPS \"1e3\" not used (expected a number); 30 applies\n");
    // Line breaks, quotes and other bytes cannot make a second line or end the quotes early.
    EXPECT_EQ(Platform::UnusableSettingLine("a", "N", "x\n\"y\\\xFF", "w", "f"),
              "a: N \"x\\x0A\\x22y\\x5C\\xFF\" not used (w); f\n");
    // 100000 nines are cut to 64 followed by "..." before the closing quote, keeping the line
    // under 120 bytes.
    const std::string line = Platform::UnusableSettingLine("a", "N", std::string(100000, '9'), "w", "f");
    EXPECT_LT(line.size(), 120u);
    EXPECT_NE(line.find(std::string(64, '9') + "...\""), std::string::npos);
}

TEST(SettingText, TraceIsOnOnlyForOne)
{
    const struct {
        const char* value;
        bool on;
        bool reported;
    } rows[] = {
        {"1", true, false}, {"0", false, false},  {"", false, false},    {"yes", false, true},
        {" 1", false, true}, {"1 ", false, true}, {"01", false, true},   {"1e3", false, true},
        {"-5", false, true}, {"junk", false, true}, {"2", false, true},
    };
    for (const auto& row : rows) {
        // "stale" must be cleared when nothing is reported, so an empty problem means the value
        // was accepted quietly.
        std::string problem = "stale";
        EXPECT_EQ(Platform::TraceSettingEnables(row.value, &problem), row.on) << row.value;
        EXPECT_EQ(!problem.empty(), row.reported) << row.value;
        if (row.reported) {
            // Every reported value yields the same message shape, with the value quoted and the
            // trace left off.
            EXPECT_EQ(problem, "trace: IRIS_TRACE \"" + std::string(row.value) +
                                   "\" not used (expected 0 or 1); the trace stays off\n");
        }
    }
}
