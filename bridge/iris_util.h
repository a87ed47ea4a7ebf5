// The desktop programs' utilities: report markers and file names, hexadecimal text, the record
// serialiser, the loopback message encoding and the seed of the text cipher's key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bridge/iris_enums.h"
#include "bridge/iris_records.h"
#include "platform/btlib/object_serializer.h"
#include "platform/btlib/secret_file.h"
#include "platform/btlib/secure_wipe.h"

namespace BT_Lib {
namespace IRIS {

// A loopback message read back by Decode_Msg.
struct S_Msg_Data {
    E_Msg_Type Type = E_Msg_Type::None;
    S_User_Info Info;
};

class IRIS_Util {
public:
    static constexpr int HDR_SIZE = 4;                  // loopback message header length
    static constexpr std::uint8_t MSG_HDR_PREFIX = 64;  // first byte of every message, 0x40

    // File names appended to the installation's state folder.
    static constexpr const char* IRIS_FILE_PATH = "/iris-brantor.dat";    // the registration data file
    static constexpr const char* IRIS_SIM_DB_PATH = "/iris-btsimdb.dat";  // not used
    static constexpr const char* IRIS_SEED_PATH = "/iris-brantor.key";    // the text key's secret

    // Report markers, each 12 characters.
    static constexpr const char* S_ID_MARK = "@*i69d64?{<(";
    static constexpr const char* E_ID_MARK = ")>}?i69d64*@";
    static constexpr const char* S_PW_MARK = "@*p70w77?{<(";
    static constexpr const char* E_PW_MARK = ")>}?p70w77*@";
    static constexpr const char* S_TC_MARK = "@*t74c63?{<(";
    static constexpr const char* E_TC_MARK = ")>}?t74c63*@";
    static constexpr const char* S_RC_MARK = "@*r72c63?{<(";
    static constexpr const char* E_RC_MARK = ")>}?r72c63*@";

    // Longest id or password a MSG_WIN_USER_ID_PW message can carry (its length fields are one byte),
    // and longest whole message of any type (MSG_SYS_USER_ID_PW carries a 16-bit total length).
    static constexpr std::size_t MAX_MSG_TEXT_BYTES = 255;
    static constexpr std::size_t MAX_MSG_BYTES = 65535;

    // ---- hexadecimal text ----

    // Every byte as two upper-case hexadecimal digits, in order; null for null.
    static NullableText ToString(const NullableBytes& bytes);

    // length / 2 bytes from the hexadecimal pairs of `text` (either case; a last odd character is
    // ignored); null for null or a text shorter than 2 characters. Raises std::invalid_argument when
    // a pair is not hexadecimal.
    static NullableBytes ToBytes(const NullableText& text);

    // ---- serialisation (one serialiser, shared with Data_Recorder's payloads) ----

    // The stored form of a record. Nullopt, with `reason`, only when a field is over its size cap.
    static NullableBytes Convert_Object_To_Bytes(const S_IRIS_Info& object, std::string* reason = nullptr);
    static NullableBytes Convert_Object_To_Bytes(const S_User_Info& object, std::string* reason = nullptr);

    // The record of type T (S_IRIS_Info or S_User_Info) held in `count` bytes of `bytes` from
    // `offset`. Nullopt with a one-line `reason` for null bytes, a range outside them, or bytes that
    // are not exactly one well-formed T (wrong type, names, order or tags; a length over what remains
    // or over its cap; trailing bytes). Never reads outside the range.
    template <class T>
    static std::optional<T> Convert_Bytes_To_Object(const NullableBytes& bytes, std::size_t offset, std::size_t count,
                                                    std::string* reason = nullptr)
    {
        return Platform::Btlib::DeserializeObjectRange<T>(bytes, offset, count, reason);
    }

    // ---- loopback messages ----

    // The message of `type` for `info`:
    //   MSG_WIN_USER_ID_PW: 40 01 idLength pwLength, then the id bytes and the password bytes (UTF-8);
    //   MSG_SYS_USER_ID_PW: 40 02, the total length (body + 4) as two bytes, high first, then the
    //                       serialised S_User_Info;
    //   MSG_CMD_TERMINATED: 40 10 00 00.
    // Null for a null `info`, for MSG_WIN_USER_ID_PW when the id or password is null, for any other
    // type, and when a length does not fit its field (an id or password over 255 bytes, a whole
    // message over 65535 bytes) rather than sending a message the peer would split wrongly.
    static NullableBytes Encode_Msg(E_Msg_Type type, const S_User_Info* info);

    // Reads a message made by Encode_Msg. Nullopt for anything else: a short or unmarked message,
    // an unknown type, or lengths that do not match the message's size exactly.
    static std::optional<S_Msg_Data> Decode_Msg(const NullableBytes& message);

    // ---- the text key's seed ----

    // The seed texts for AES_256::MakeKey: a list holding only the installation's secret, read from
    // the seed file (Seed_File_Path) under the owner-only rules of secret_file.h. `name` and `code`
    // are the caller's fixed selector; the installation's one secret serves every selector. Nullopt,
    // with the reason ("missing", or why the file was refused), when there is no usable secret: there
    // is no built-in seed to fall back on.
    static std::optional<Platform::Btlib::CSecretTexts> Get_Seed(const std::string& name, int code,
                                                                 std::string* reason = nullptr);

    // Path of the seed file: the one set by Set_Seed_File_Path, else State_File_Path(IRIS_SEED_PATH);
    // empty, with the reason (optional), when there is no state folder.
    static std::string Seed_File_Path(std::string* reason = nullptr);

    // `fileName` (one of the names above, with its leading '/') in the installation's state folder
    // (Platform::StateFolder); empty, with the reason (optional), when the state folder is refused.
    static std::string State_File_Path(const char* fileName, std::string* reason = nullptr);

    // Names another seed file (tests use their own); an empty path restores the default.
    static void Set_Seed_File_Path(const std::string& path);

    // Makes the seed file at Seed_File_Path with fresh random content and owner-only permissions when
    // nothing exists there; an existing file is never replaced (it is then read, and refused with its
    // reason if unusable, by Get_Seed). The registration program calls this at start.
    static Platform::Btlib::SecretCreateStatus Create_Seed_File(std::string* reason = nullptr);
};

}  // namespace IRIS
}  // namespace BT_Lib
