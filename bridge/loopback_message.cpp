// The loopback messages of the authentication window: a four-byte header and a body by type.
#include "bridge/iris_util.h"

namespace BT_Lib {
namespace IRIS {

namespace {

using Platform::Btlib::WipeBytes;

constexpr std::uint8_t Byte(E_Msg_Type type) { return static_cast<std::uint8_t>(type); }

// The prefix 0x40 and the type byte, then two bytes that mean by type the two text lengths, the
// total length, or zeros.
ByteArray Header(E_Msg_Type type, std::uint8_t b2, std::uint8_t b3)
{
    return {IRIS_Util::MSG_HDR_PREFIX, Byte(type), b2, b3};
}

// Id and password, each a text of at most MAX_MSG_TEXT_BYTES bytes.
NullableBytes EncodeIdPassword(const S_User_Info& info)
{
    // Null id or password gives null, but an empty one is sent with length 0.
    if (!info.Usr_ID || !info.Usr_PW) return std::nullopt;
    const std::string& id = *info.Usr_ID;
    const std::string& password = *info.Usr_PW;
    // Checked before the narrowing casts below, which would otherwise wrap a 256-byte id to length
    // 0.
    if (id.size() > IRIS_Util::MAX_MSG_TEXT_BYTES || password.size() > IRIS_Util::MAX_MSG_TEXT_BYTES)
        return std::nullopt;
    ByteArray message = Header(E_Msg_Type::MSG_WIN_USER_ID_PW, static_cast<std::uint8_t>(id.size()),
                               static_cast<std::uint8_t>(password.size()));
    message.reserve(message.size() + id.size() + password.size());
    message.insert(message.end(), id.begin(), id.end());
    message.insert(message.end(), password.begin(), password.end());
    return message;
}

// The serialised record behind a 16-bit total length.
NullableBytes EncodeRecord(const S_User_Info& info)
{
    NullableBytes body = IRIS_Util::Convert_Object_To_Bytes(info);
    if (!body) return std::nullopt;
    NullableBytes message;
    // The total counts the header: a 100-byte body gives 104, sent as 0x00 0x68.
    const std::size_t total = body->size() + IRIS_Util::HDR_SIZE;
    // Over 65535 the message stays null, but the body is still wiped below.
    if (total <= IRIS_Util::MAX_MSG_BYTES) {
        message = Header(E_Msg_Type::MSG_SYS_USER_ID_PW, static_cast<std::uint8_t>(total >> 8),
                         static_cast<std::uint8_t>(total & 0xFF));
        message->insert(message->end(), body->begin(), body->end());
    }
    // Runs on both paths, so the serialised copy is cleared whether or not a message was built
    // from it.
    WipeBytes(*body);  // it holds the password
    return message;
}

}  // namespace

NullableBytes IRIS_Util::Encode_Msg(E_Msg_Type type, const S_User_Info* info)
{
    if (!info) return std::nullopt;
    switch (type) {
    case E_Msg_Type::MSG_WIN_USER_ID_PW: return EncodeIdPassword(*info);
    case E_Msg_Type::MSG_SYS_USER_ID_PW: return EncodeRecord(*info);
    case E_Msg_Type::MSG_CMD_TERMINATED: return Header(type, 0, 0);
    default: return std::nullopt;
    }
}

std::optional<S_Msg_Data> IRIS_Util::Decode_Msg(const NullableBytes& message)
{
    // Checked first so that m[1] to m[3] below always exist.
    if (!message || message->size() < static_cast<std::size_t>(HDR_SIZE) || (*message)[0] != MSG_HDR_PREFIX)
        return std::nullopt;
    const ByteArray& m = *message;
    // As size_t, the sum HDR_SIZE + b2 + b3 below cannot wrap: at most 4 + 255 + 255.
    const std::size_t b2 = m[2], b3 = m[3];
    S_Msg_Data decoded;
    switch (m[1]) {
    case Byte(E_Msg_Type::MSG_WIN_USER_ID_PW): {
        // Sizes must match exactly: a 3-byte id and 5-byte password need a 12-byte message, and
        // extra or missing bytes refuse it.
        if (m.size() != HDR_SIZE + b2 + b3) return std::nullopt;
        const char* text = reinterpret_cast<const char*>(m.data()) + HDR_SIZE;
        decoded.Type = E_Msg_Type::MSG_WIN_USER_ID_PW;
        decoded.Info.Type = E_Info_Type::Windows;
        decoded.Info.Usr_ID = std::string(text, b2);
        decoded.Info.Usr_PW = std::string(text + b2, b3);
        return decoded;
    }
    case Byte(E_Msg_Type::MSG_SYS_USER_ID_PW): {
        // High byte first, header included: 0x01 0x04 needs a 260-byte message; the rest must then
        // be exactly one S_User_Info.
        if (m.size() != (b2 << 8 | b3)) return std::nullopt;
        std::optional<S_User_Info> info =
            Platform::Btlib::DeserializeObject<S_User_Info>(m.data() + HDR_SIZE, m.size() - HDR_SIZE);
        if (!info) return std::nullopt;
        decoded.Type = E_Msg_Type::MSG_SYS_USER_ID_PW;
        decoded.Info = std::move(*info);
        return decoded;
    }
    case Byte(E_Msg_Type::MSG_CMD_TERMINATED):
        // Only the exact four bytes 40 10 00 00 are accepted.
        if (m.size() != static_cast<std::size_t>(HDR_SIZE) || b2 != 0 || b3 != 0) return std::nullopt;
        decoded.Type = E_Msg_Type::MSG_CMD_TERMINATED;
        return decoded;
    // Other type bytes, including MSG_REGIST_TICKET and MSG_REGIST_RECEIPT, are not read here,
    // just as Encode_Msg makes none.
    default:
        return std::nullopt;
    }
}

}  // namespace IRIS
}  // namespace BT_Lib
