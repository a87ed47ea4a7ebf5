// The registration data file: a header, then the records of one save, each carrying an index, a time and
// a payload (one serialised registration). The header and every record are bound to the installation's
// secret, and every record to the save it belongs to.
//
// Format version 3 (integers little-endian):
//   file header (56 bytes): mark "BTR3" (4) | record count u32 (4) | save identity (16) | check (32)
//   each record:            save identity (16) | index int32 | time int64 (milliseconds since 1970-01-01
//                           UTC) | payload length u32 (at most MAX_PAYLOAD_BYTES) | payload | check (32)
// The save identity is 16 random bytes drawn at every save; the header and each record of that save carry
// it. Each check is HMAC-SHA-256, under the record key, of everything before it in its header or record;
// the record key is derived from the text key (AES_256::DeriveKey, label "BT_Lib Data_Recorder record
// check v3"). Without the installation's secret nobody can make a header or a record that passes. So a
// record is read only as one of this file's save (its identity the header's) at its own place (its index
// its position, from 0), and the file holds exactly the records its header counts: a file cut at any
// point (0 bytes included), a record put in from another save, and a record added or dropped are each
// noticed and named. A whole earlier save (a backup put back) is a sound file and reads as one: nothing in
// the file can tell it from the latest save. Files of version 2 (records marked "BTR2" and no header) and
// version 1 ("BTRC", a plain SHA-256 anyone can recompute) are refused with a reason of their own
// ("register again").
//
// The file is read only when it is a regular file (not a link) owned by the effective user or root and
// writable by neither group nor others. It is only ever written whole, through a new file renamed over
// the old one; a list with no records leaves no file. Reading checks the header first: a file whose header
// is cut off, of an old version or not made under the key loads nothing. Then each record: one whose check
// fails, that belongs to another save or that is out of place is reported and skipped, and reading goes
// on after it. The length of a record whose check fails (or that runs past the limit or the end) is not
// believed: the next record is found by the save identity it starts with, and named at its own byte and
// place. Only a record that runs past the end with no record after it and no sign that just its length
// changed is said to be cut off, which ends the reading. Nothing is allocated from a length or a count
// before it has been bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/btlib/aes_256.h"
#include "platform/btlib/object_serializer.h"

namespace Platform {
namespace Btlib {

// One record of the file.
struct S_Rec_Data {
    std::int32_t Index = 0;  // the record's position in the list, from 0
    std::int64_t Time = 0;   // the moment of saving, milliseconds since 1970-01-01 UTC
    Bytes Payload;
};

// What a whole read found.
struct S_Rec_File {
    std::vector<S_Rec_Data> Records;    // the good records, in file order
    std::vector<std::string> Problems;  // one line per record refused, or why the file or the rest was, in order
    // True when every byte of the file was read as good records. A caller that saves the list again
    // after an incomplete read would drop what it could not read.
    bool Complete = true;
    // How many of Records came before the first problem (all of them when there was none).
    std::size_t Before_First_Problem = 0;
    // Nothing was at the path: no records and no problem.
    bool Missing = false;
    // Why the file as a whole could not be read (not a regular file, others may write it, its header ...),
    // also in Problems; empty when it was opened.
    std::string File_Problem;
};

class Data_Recorder {
public:
    static constexpr std::size_t MAX_PAYLOAD_BYTES = 1024 * 1024;
    static constexpr std::size_t MAX_FILE_BYTES = 64 * 1024 * 1024;
    static constexpr std::size_t SAVE_IDENTITY_BYTES = 16;
    static constexpr std::size_t CHECKSUM_BYTES = 32;
    static constexpr std::size_t FILE_HEADER_BYTES = 4 + 4 + SAVE_IDENTITY_BYTES + CHECKSUM_BYTES;
    // A record's bytes before its payload.
    static constexpr std::size_t FRAME_HEADER_BYTES = SAVE_IDENTITY_BYTES + 4 + 8 + 4;

    // Loads the file at `path` for reading with the record key made from `textKey`: a regular file of
    // at most MAX_FILE_BYTES, not a link, owned by the effective user or root and writable by neither
    // group nor others, opened without blocking, whose header is whole, of this version and made under the
    // key. Returns false with a one-line `reason` when it cannot ("cut off in its header (20 of 56
    // bytes)", "format version 2, ..."); `missing` is set when there is no file at all, which callers treat
    // as an empty list.
    bool Open(const std::string& path, const AES_256::CKey& textKey, std::string* reason = nullptr,
              bool* missing = nullptr);

    // Reads the next record. Returns 1 with the record in `out`; 0 at the end of the file (or when
    // nothing is open); -1 when the next record is refused (damaged, not made under this key, of another
    // save, out of place) or the file does not hold the records its header counts (cut off before the
    // last, or more after it), with a one-line `reason` naming the record or the count and what is wrong.
    // After a refused record the next call reads the record after it (after a damaged one, the next place
    // that starts with the file's save identity); when the file is cut off or the count does not match, the
    // next call returns 0.
    int Read_RecData(S_Rec_Data& out, std::string* reason = nullptr);

    // Judges a record whose frame is sound: an empty text keeps it, any other text is why it is refused.
    using Record_Check = std::function<std::string(const S_Rec_Data& record)>;

    // Opens `path` and reads every record, handing each sound one to `accept` (optional), whose refusal
    // joins Problems as "record N: <reason>". A missing file gives an empty, complete result; a file that
    // cannot be opened gives no records, Complete false and the reason in Problems. Problems do not name
    // the file: the caller does.
    static S_Rec_File Read_All(const std::string& path, const AES_256::CKey& textKey, const Record_Check& accept = {});

    // Writes `records` as the whole file, in order, as one new save (a new save identity) checked under
    // the record key made from `textKey`, with owner-only permissions, replacing the old file only when
    // everything was written and synced. With no records the file is removed. Returns false with a
    // one-line `reason` (the old file then stays as it was) when a record's index is not its place in the
    // list, a payload is over the limit or the file cannot be written.
    static bool Write_All(const std::string& path, const std::vector<S_Rec_Data>& records,
                          const AES_256::CKey& textKey, std::string* reason = nullptr);

    // The bytes of a file holding `records` as given, as one new save checked under the record key made
    // from `textKey` (no payload may exceed MAX_PAYLOAD_BYTES). Raises CBtlibError when no save identity
    // can be drawn or a check cannot be made.
    static Bytes Encode_Records(const std::vector<S_Rec_Data>& records, const AES_256::CKey& textKey);

    // The current time in the records' unit.
    static std::int64_t Now();

    // The payload form of a record object (the one serialiser; see object_serializer.h). Nullopt
    // when a field is over its cap.
    template <class T>
    static std::optional<Bytes> Convert_Object_To_Bytes(const T& object, std::string* reason = nullptr)
    {
        return SerializeObject(object, reason);
    }

    // The record object held in `count` bytes of `bytes` from `offset`; nullopt with a one-line
    // `reason` when they are not exactly one well-formed object of that type.
    template <class T>
    static std::optional<T> Convert_Bytes_To_Object(const std::optional<Bytes>& bytes, std::size_t offset,
                                                    std::size_t count, std::string* reason = nullptr)
    {
        return DeserializeObjectRange<T>(bytes, offset, count, reason);
    }

private:
    // Where the next frame after `from` starts: the next place holding the file's save identity, or the end.
    std::size_t Next_Frame(std::size_t from) const;
    // True when the frame at `at`, taken to end where the file ends, passes its check with that length in
    // place of its own: the frame is whole, only its length field changed.
    bool Whole_But_Its_Length(std::size_t at) const;

    AES_256::CKey m_recordKey;
    std::string m_content;
    std::size_t m_pos = 0;
    std::uint32_t m_count = 0;                            // records the header counts
    std::uint8_t m_identity[SAVE_IDENTITY_BYTES] = {};    // the save the header names
    std::uint32_t m_number = 0;                           // records met so far, for the reasons
    bool m_searched = false;                              // m_pos was found by the save identity, past a damaged record
};

}  // namespace Btlib
}  // namespace Platform
