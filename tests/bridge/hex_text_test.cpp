/*
 * Checks IRIS_Util's hex conversion both ways: null and empty handling, digit case, odd lengths,
 * bad digits and a long round trip.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "bridge/iris_util.h"

using BT_Lib::IRIS::ByteArray;
using BT_Lib::IRIS::IRIS_Util;
using BT_Lib::IRIS::NullableBytes;
using BT_Lib::IRIS::NullableText;

TEST(IRIS_Util, HexTextBothWays)
{
    struct ToTextRow {
        NullableBytes bytes;
        NullableText text;
    };
    // Each byte becomes two upper-case digits, null stays null, and no bytes give an empty string.
    const ToTextRow toText[] = {
        {std::nullopt, std::nullopt},
        {ByteArray{}, std::string()},
        {ByteArray{0x00, 0xAB}, std::string("00AB")},
        {ByteArray{0x0F, 0xF0, 0x7E}, std::string("0FF07E")},
    };
    for (const auto& row : toText) EXPECT_EQ(IRIS_Util::ToString(row.bytes), row.text);

    struct ToBytesRow {
        NullableText text;
        NullableBytes bytes;
    };
    // This is not a mirror of ToString: empty text gives null, lower-case digits are read, and a
    // single character yields null.
    const ToBytesRow toBytes[] = {
        {std::nullopt, std::nullopt},
        {std::string(), std::nullopt},
        {std::string("A"), std::nullopt},
        {std::string("00ab"), ByteArray{0x00, 0xAB}},
        {std::string("00AB"), ByteArray{0x00, 0xAB}},
        {std::string("ABC"), ByteArray{0xAB}},  // a last odd character is ignored
        {std::string("ABz"), ByteArray{0xAB}},
    };
    for (const auto& row : toBytes) EXPECT_EQ(IRIS_Util::ToBytes(row.text), row.bytes) << row.text.value_or("null");

    // Any non-hex character in a pair, including a space or '-', throws instead of being skipped.
    for (const char* bad : {"zz", "0g", "A ", "AB-1"}) {
        EXPECT_THROW(IRIS_Util::ToBytes(std::string(bad)), std::invalid_argument) << bad;
    }

    // A ticket's worth of every byte value survives the round trip as 608 upper-case digits.
    ByteArray ticket(304);
    // For example, i = 0 gives 0x0B and i = 1 gives 0x30, and indices past 255 wrap in the cast.
    for (std::size_t i = 0; i < ticket.size(); ++i) ticket[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const NullableText text = IRIS_Util::ToString(ticket);
    ASSERT_EQ(text->size(), 608u);
    EXPECT_EQ(text->find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(IRIS_Util::ToBytes(text), ticket);
}
