#include "platform/btlib/data_recorder.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/os/file_io.h"
#include "platform/os/path_trust.h"

namespace Platform {
namespace Btlib {

namespace {

constexpr std::uint8_t kMark[4] = {'B', 'T', 'R', '2'};
constexpr std::uint8_t kVersion1Mark[4] = {'B', 'T', 'R', 'C'};
constexpr mode_t kFileMode = 0600;
// The purpose the record key is derived for: it checks records and does nothing else.
constexpr char kRecordKeyLabel[] = "BT_Lib Data_Recorder record check v2";

// The check of `count` bytes at `data` under `recordKey`; false when it cannot be made.
bool RecordCheck(const AES_256::CKey& recordKey, const std::uint8_t* data, std::size_t count,
                 std::uint8_t (&check)[Data_Recorder::CHECKSUM_BYTES])
{
    unsigned int length = 0;
    return HMAC(EVP_sha256(), recordKey.Data(), static_cast<int>(AES_256::KEY_BYTES), data, count, check, &length) &&
           length == Data_Recorder::CHECKSUM_BYTES;
}

void PutLittle(Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t GetLittle(const std::uint8_t* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    return value;
}

}  // namespace

bool Data_Recorder::Open(const std::string& path, const AES_256::CKey& textKey, std::string* reason, bool* missing)
{
    m_content.clear();
    m_pos = 0;
    m_number = 0;
    try {
        m_recordKey = AES_256::DeriveKey(textKey, kRecordKeyLabel);
    } catch (const CBtlibError& e) {
        if (reason) *reason = e.what();
        return false;
    }
    CRegularFile file;
    FileOpenOptions options;
    options.refuseSymlink = true;  // a link is no regular file: the checks below judge the file itself
    if (!file.Open(path, options, reason, missing)) return false;
    // Judged on the opened file: whoever else could write it could have written any record.
    const std::string problem = OwnerWriteProblem(file.Status(), ::geteuid());
    if (!problem.empty()) {
        if (reason) *reason = problem;
        return false;
    }
    return file.ReadAll(MAX_FILE_BYTES, m_content, reason);
}

int Data_Recorder::Read_RecData(S_Rec_Data& out, std::string* reason)
{
    const std::size_t remaining = m_content.size() - m_pos;
    if (remaining == 0) return 0;
    const std::uint8_t* frame = reinterpret_cast<const std::uint8_t*>(m_content.data()) + m_pos;
    const std::string where = "record " + std::to_string(++m_number) + " (byte " + std::to_string(m_pos) + "): ";
    auto broken = [&](const std::string& why) {
        if (reason) *reason = where + why;
        m_pos = m_content.size();  // the next frame cannot be found
        return -1;
    };
    if (remaining < FRAME_HEADER_BYTES) return broken("cut off in its header");
    if (std::memcmp(frame, kVersion1Mark, sizeof kVersion1Mark) == 0)
        return broken("format version 1, which is no longer read (its records are not bound to this "
                      "installation's key); register again");
    if (std::memcmp(frame, kMark, sizeof kMark) != 0) return broken("no record mark");
    const std::uint64_t length = GetLittle(frame + 16, 4);
    if (length > MAX_PAYLOAD_BYTES) return broken("payload length " + std::to_string(length) + " over the limit");
    const std::size_t frameBytes = FRAME_HEADER_BYTES + static_cast<std::size_t>(length) + CHECKSUM_BYTES;
    if (frameBytes > remaining) return broken("cut off");

    m_pos += frameBytes;
    std::uint8_t check[CHECKSUM_BYTES];
    if (!RecordCheck(m_recordKey, frame, FRAME_HEADER_BYTES + static_cast<std::size_t>(length), check)) {
        if (reason) *reason = where + "its check cannot be made";
        return -1;
    }
    if (CRYPTO_memcmp(check, frame + frameBytes - CHECKSUM_BYTES, CHECKSUM_BYTES) != 0) {
        if (reason) *reason = where + "damaged, or not made with this installation's key (check does not match)";
        return -1;
    }
    const std::int32_t index = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLittle(frame + 4, 4)));
    if (index != m_number - 1) {
        if (reason) *reason = where + "out of place (index " + std::to_string(index) + ")";
        return -1;
    }
    out.Index = index;
    out.Time = static_cast<std::int64_t>(GetLittle(frame + 8, 8));
    out.Payload.assign(frame + FRAME_HEADER_BYTES, frame + FRAME_HEADER_BYTES + length);
    return 1;
}

S_Rec_File Data_Recorder::Read_All(const std::string& path, const AES_256::CKey& textKey, const Record_Check& accept)
{
    S_Rec_File result;
    auto refuse = [&](const std::string& why) {
        if (result.Complete) result.Before_First_Problem = result.Records.size();
        result.Complete = false;
        result.Problems.push_back(why);
    };
    Data_Recorder recorder;
    std::string reason;
    if (!recorder.Open(path, textKey, &reason, &result.Missing)) {
        if (!result.Missing) refuse(path + ": " + reason);
        return result;
    }
    for (;;) {
        S_Rec_Data record;
        const int got = recorder.Read_RecData(record, &reason);
        if (got == 0) break;
        if (got < 0) {
            refuse(reason);
            continue;
        }
        const std::string refusal = accept ? accept(record) : std::string();
        if (!refusal.empty()) {
            refuse("record " + std::to_string(record.Index + 1) + ": " + refusal);
            continue;
        }
        result.Records.push_back(std::move(record));
    }
    if (result.Complete) result.Before_First_Problem = result.Records.size();
    return result;
}

Bytes Data_Recorder::Encode_Records(const std::vector<S_Rec_Data>& records, const AES_256::CKey& textKey)
{
    const AES_256::CKey recordKey = AES_256::DeriveKey(textKey, kRecordKeyLabel);
    Bytes out;
    for (const S_Rec_Data& record : records) {
        const std::size_t start = out.size();
        out.insert(out.end(), kMark, kMark + sizeof kMark);
        PutLittle(out, static_cast<std::uint32_t>(record.Index), 4);
        PutLittle(out, static_cast<std::uint64_t>(record.Time), 8);
        PutLittle(out, record.Payload.size(), 4);
        out.insert(out.end(), record.Payload.begin(), record.Payload.end());
        std::uint8_t check[CHECKSUM_BYTES];
        if (!RecordCheck(recordKey, out.data() + start, out.size() - start, check))
            throw CBtlibError("record check cannot be made");
        out.insert(out.end(), check, check + sizeof check);
    }
    return out;
}

bool Data_Recorder::Write_All(const std::string& path, const std::vector<S_Rec_Data>& records,
                              const AES_256::CKey& textKey, std::string* reason)
{
    std::size_t total = 0;
    for (std::size_t place = 0; place < records.size(); ++place) {
        const S_Rec_Data& record = records[place];
        if (record.Index != static_cast<std::int64_t>(place)) {
            // It would be refused as out of place when read.
            if (reason) *reason = "record " + std::to_string(record.Index) + " at place " + std::to_string(place);
            return false;
        }
        if (record.Payload.size() > MAX_PAYLOAD_BYTES) {
            if (reason) *reason = "record " + std::to_string(record.Index) + ": payload over the limit";
            return false;
        }
        total += FRAME_HEADER_BYTES + record.Payload.size() + CHECKSUM_BYTES;
    }
    if (total > MAX_FILE_BYTES) {
        if (reason) *reason = "records over the file limit";
        return false;
    }
    if (records.empty()) {
        // No registration left: no file, as when none was ever saved.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            if (reason) *reason = std::string("cannot remove the file: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    Bytes bytes;
    try {
        bytes = Encode_Records(records, textKey);
    } catch (const CBtlibError& e) {
        if (reason) *reason = e.what();
        return false;
    }
    return WriteFileAtomically(path, bytes.data(), bytes.size(), kFileMode, reason);
}

std::int64_t Data_Recorder::Now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace Btlib
}  // namespace Platform
