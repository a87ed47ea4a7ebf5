/*
 * Table tests for IRIS_Util's message framing. Encode_Msg writes 0x40 and a type byte, followed by
 * either two one-byte lengths with the id and password bytes, or, for the system message, a
 * two-byte total length and the Convert_Object_To_Bytes record. The close sign carries zero
 * lengths. Decode_Msg is checked to read back what Encode_Msg writes and to refuse short, long,
 * mislabelled or corrupted buffers.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge/iris_util.h"

using BT_Lib::IRIS::ByteArray;
using BT_Lib::IRIS::E_Info_Type;
using BT_Lib::IRIS::E_Msg_Type;
using BT_Lib::IRIS::IRIS_Util;
using BT_Lib::IRIS::NullableBytes;
using BT_Lib::IRIS::S_User_Info;

namespace {

// Name is always set, while an id or password given as nullopt is left at the record's default,
// which the null id and null password rows expect to be refused.
S_User_Info User(std::optional<std::string> id, std::optional<std::string> password)
{
    S_User_Info info;
    info.Usr_Name = std::string("Hong");
    if (id) info.Usr_ID = *id;
    if (password) info.Usr_PW = *password;
    return info;
}

// Appends the string's bytes, UTF-8 for the Korean rows, to a header.
ByteArray Concat(ByteArray head, const std::string& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

TEST(IRIS_Util, EncodeMsgTable)
{
    const S_User_Info user = User(std::string("user1"), std::string("password"));
    const std::string id255(255, 'i'), id256(256, 'i');
    const S_User_Info longest = User(id255, std::string(255, 'p'));
    struct Row {
        const char* what;
        E_Msg_Type type;
        const S_User_Info* info;
        NullableBytes message;
    };
    const S_User_Info noPassword = User(std::string("user1"), std::nullopt);
    const S_User_Info noId = User(std::nullopt, std::string("pw"));
    const S_User_Info empty = User(std::string(), std::string());
    const S_User_Info korean = User(std::string("홍길동"), std::string("비번"));
    const S_User_Info tooLongId = User(id256, std::string("pw"));
    const S_User_Info tooLongPassword = User(std::string("id"), std::string(256, 'p'));
    // For example, "user1" and "password" give lengths 0x05 and 0x08 after 0x40 0x01, and each
    // Korean syllable is three UTF-8 bytes, so the lengths are 9 and 6. A length is one byte, so
    // 255 fits and 256 is refused. The close sign ignores the record's contents but still needs a
    // record.
    const Row rows[] = {
        {"close sign", E_Msg_Type::MSG_CMD_TERMINATED, &user, ByteArray{0x40, 0x10, 0x00, 0x00}},
        {"close sign, empty record", E_Msg_Type::MSG_CMD_TERMINATED, &empty, ByteArray{0x40, 0x10, 0x00, 0x00}},
        {"id and password", E_Msg_Type::MSG_WIN_USER_ID_PW, &user, Concat({0x40, 0x01, 0x05, 0x08}, "user1password")},
        {"empty id and password", E_Msg_Type::MSG_WIN_USER_ID_PW, &empty, ByteArray{0x40, 0x01, 0x00, 0x00}},
        {"UTF-8 lengths in bytes", E_Msg_Type::MSG_WIN_USER_ID_PW, &korean, Concat({0x40, 0x01, 9, 6}, "홍길동비번")},
        {"255 bytes fit", E_Msg_Type::MSG_WIN_USER_ID_PW, &longest,
         Concat({0x40, 0x01, 0xFF, 0xFF}, id255 + std::string(255, 'p'))},
        {"id over 255 bytes", E_Msg_Type::MSG_WIN_USER_ID_PW, &tooLongId, std::nullopt},
        {"password over 255 bytes", E_Msg_Type::MSG_WIN_USER_ID_PW, &tooLongPassword, std::nullopt},
        {"null password", E_Msg_Type::MSG_WIN_USER_ID_PW, &noPassword, std::nullopt},
        {"null id", E_Msg_Type::MSG_WIN_USER_ID_PW, &noId, std::nullopt},
        {"no record", E_Msg_Type::MSG_WIN_USER_ID_PW, nullptr, std::nullopt},
        {"no record, close sign", E_Msg_Type::MSG_CMD_TERMINATED, nullptr, std::nullopt},
        {"type 0", E_Msg_Type::None, &user, std::nullopt},
        {"type 3", E_Msg_Type::MSG_REGIST_TICKET, &user, std::nullopt},
        {"type 4", E_Msg_Type::MSG_REGIST_RECEIPT, &user, std::nullopt},
        {"type 99", static_cast<E_Msg_Type>(99), &user, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(IRIS_Util::Encode_Msg(row.type, row.info), row.message) << row.what;
}

TEST(IRIS_Util, EncodeMsgCarriesTheRecordBehindItsTotalLength)
{
    S_User_Info user = User(std::string("sys"), std::string("pw"));
    user.Type = E_Info_Type::System;
    const NullableBytes message = IRIS_Util::Encode_Msg(E_Msg_Type::MSG_SYS_USER_ID_PW, &user);
    ASSERT_TRUE(message);
    ASSERT_GT(message->size(), 4u);
    EXPECT_EQ((*message)[0], 0x40);
    EXPECT_EQ((*message)[1], 0x02);
    // Bytes 2 and 3 are a big-endian count of the whole message, header included, not just the
    // record.
    EXPECT_EQ(static_cast<std::size_t>((*message)[2] << 8 | (*message)[3]), message->size());
    const NullableBytes body = IRIS_Util::Convert_Object_To_Bytes(user);
    EXPECT_TRUE(std::equal(body->begin(), body->end(), message->begin() + 4));

    // A record whose message would pass 65535 bytes is refused instead of wrapping its length.
    S_User_Info big = user;
    big.Usr_Name = std::string(40000, 'n');
    big.Usr_PW = std::string(40000, 'p');
    // The two 40000-byte fields alone pass 65535.
    EXPECT_FALSE(IRIS_Util::Encode_Msg(E_Msg_Type::MSG_SYS_USER_ID_PW, &big));
    // With the password cut to 20000 bytes the message fits, and its length field still matches
    // its size.
    big.Usr_PW = std::string(20000, 'p');
    const NullableBytes fits = IRIS_Util::Encode_Msg(E_Msg_Type::MSG_SYS_USER_ID_PW, &big);
    ASSERT_TRUE(fits);
    EXPECT_EQ(static_cast<std::size_t>((*fits)[2] << 8 | (*fits)[3]), fits->size());
}

TEST(IRIS_Util, DecodeMsgMirrorsEncodeMsg)
{
    S_User_Info user = User(std::string("홍길동"), std::string("p@ss"));
    user.Type = E_Info_Type::System;
    for (const E_Msg_Type type :
         {E_Msg_Type::MSG_WIN_USER_ID_PW, E_Msg_Type::MSG_SYS_USER_ID_PW, E_Msg_Type::MSG_CMD_TERMINATED}) {
        const auto decoded = IRIS_Util::Decode_Msg(IRIS_Util::Encode_Msg(type, &user));
        ASSERT_TRUE(decoded) << static_cast<int>(type);
        EXPECT_EQ(decoded->Type, type);
        // The close sign carries no id or password, so only its type is compared.
        if (type == E_Msg_Type::MSG_CMD_TERMINATED) continue;
        EXPECT_EQ(decoded->Info.Usr_ID, user.Usr_ID);
        EXPECT_EQ(decoded->Info.Usr_PW, user.Usr_PW);
    }
    // Only the system message carries the whole record, so only it brings back Type and Usr_Name.
    const auto record = IRIS_Util::Decode_Msg(IRIS_Util::Encode_Msg(E_Msg_Type::MSG_SYS_USER_ID_PW, &user));
    EXPECT_EQ(record->Info.Type, E_Info_Type::System);
    EXPECT_EQ(record->Info.Usr_Name, user.Usr_Name);

    const ByteArray idPassword = *IRIS_Util::Encode_Msg(E_Msg_Type::MSG_WIN_USER_ID_PW, &user);
    const ByteArray withRecord = *IRIS_Util::Encode_Msg(E_Msg_Type::MSG_SYS_USER_ID_PW, &user);
    auto without = [](ByteArray b) { b.pop_back(); return b; };
    auto with = [](ByteArray b, std::size_t at, std::uint8_t value) { b[at] = value; return b; };
    // Refused in turn: null, empty, a 3-byte header, a wrong lead byte, a close sign claiming a
    // length or trailing a byte, type 0x03, id/password messages one byte short, one byte long or
    // with an id length past the data, and system messages cut short, with a total length one too
    // many, or with a damaged type name.
    const NullableBytes bad[] = {
        std::nullopt,
        ByteArray{},
        ByteArray{0x40, 0x10, 0x00},
        ByteArray{0x41, 0x10, 0x00, 0x00},
        ByteArray{0x40, 0x10, 0x00, 0x01},
        ByteArray{0x40, 0x10, 0x00, 0x00, 0x00},
        ByteArray{0x40, 0x03, 0x00, 0x00},
        without(idPassword),
        Concat(idPassword, "x"),
        with(idPassword, 2, 0xFF),
        without(withRecord),
        with(withRecord, 3, static_cast<std::uint8_t>(withRecord[3] + 1)),
        with(withRecord, 10, 'X'),  // the record's type name
    };
    for (const auto& message : bad) EXPECT_FALSE(IRIS_Util::Decode_Msg(message)) << (message ? message->size() : 0);
}
