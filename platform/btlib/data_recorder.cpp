#include "platform/btlib/data_recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "platform/os/file_io.h"
#include "platform/os/path_trust.h"

namespace Platform {
namespace Btlib {

namespace {

constexpr std::uint8_t kMark[4] = {'B', 'T', 'R', '3'};
constexpr std::uint8_t kVersion2Mark[4] = {'B', 'T', 'R', '2'};
constexpr std::uint8_t kVersion1Mark[4] = {'B', 'T', 'R', 'C'};
constexpr mode_t kFileMode = 0600;
// The purpose the record key is derived for: it checks headers and records and does nothing else.
constexpr char kRecordKeyLabel[] = "BT_Lib Data_Recorder record check v3";
constexpr std::size_t kIdentity = Data_Recorder::SAVE_IDENTITY_BYTES;
constexpr std::size_t kCheck = Data_Recorder::CHECKSUM_BYTES;

// The check of `count` bytes at `data` under `recordKey`; false when it cannot be made.
bool RecordCheck(const AES_256::CKey& recordKey, const std::uint8_t* data, std::size_t count,
                 std::uint8_t (&check)[Data_Recorder::CHECKSUM_BYTES])
{
    unsigned int length = 0;
    return HMAC(EVP_sha256(), recordKey.Data(), static_cast<int>(AES_256::KEY_BYTES), data, count, check, &length) &&
           length == Data_Recorder::CHECKSUM_BYTES;
}

// True when the check stored after the `count` bytes at `data` is theirs; false when it is not or cannot be
// made (`made` tells which).
bool CheckHolds(const AES_256::CKey& recordKey, const std::uint8_t* data, std::size_t count, bool& made)
{
    std::uint8_t check[kCheck];
    made = RecordCheck(recordKey, data, count, check);
    return made && CRYPTO_memcmp(check, data + count, kCheck) == 0;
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

// "1 record" or "N records"; "1 byte" or "N bytes".
std::string Counted(std::uint64_t count, const char* what)
{
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}
std::string Records(std::uint64_t count) { return Counted(count, "record"); }

// Why a file that starts with `content` is not one whose header can be read (empty: it is), before any check.
std::string HeaderFormProblem(const std::string& content)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
    const auto marked = [&](const std::uint8_t (&mark)[4]) {
        return content.size() >= sizeof mark && std::memcmp(bytes, mark, sizeof mark) == 0;
    };
    // Neither old version has a file header: their first record's mark stands at the start.
    if (marked(kVersion1Mark))
        return "format version 1, which is no longer read (its records are not bound to this installation's "
               "key); register again";
    if (marked(kVersion2Mark))
        return "format version 2, which is no longer read (its records are not bound to their save, nor the "
               "file to its length); register again";
    // What there is of the mark must be this version's; a header cut short is told as such.
    if (std::memcmp(bytes, kMark, std::min(content.size(), sizeof kMark)) != 0)
        return "not a registration data file (no file mark)";
    if (content.size() < Data_Recorder::FILE_HEADER_BYTES)
        return "cut off in its header (" + std::to_string(content.size()) + " of " +
               std::to_string(Data_Recorder::FILE_HEADER_BYTES) + " bytes)";
    return {};
}

}  // namespace

bool Data_Recorder::Open(const std::string& path, const AES_256::CKey& textKey, std::string* reason, bool* missing)
{
    m_content.clear();
    m_pos = 0;
    m_number = 0;
    m_count = 0;
    m_searched = false;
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
    std::string problem = OwnerWriteProblem(file.Status(), ::geteuid());
    if (problem.empty() && !file.ReadAll(MAX_FILE_BYTES, m_content, &problem) && problem.empty())
        problem = "cannot be read";
    if (problem.empty()) problem = HeaderFormProblem(m_content);
    if (problem.empty()) {
        const auto* header = reinterpret_cast<const std::uint8_t*>(m_content.data());
        bool made = false;
        if (!CheckHolds(m_recordKey, header, FILE_HEADER_BYTES - kCheck, made))
            problem = made ? "its header is damaged, or not made with this installation's key (check does not match)"
                           : "the check of its header cannot be made";
        m_count = static_cast<std::uint32_t>(GetLittle(header + 4, 4));
        std::memcpy(m_identity, header + 8, kIdentity);
    }
    if (!problem.empty()) {
        if (reason) *reason = problem;
        m_content.clear();
        m_count = 0;
        return false;
    }
    m_pos = FILE_HEADER_BYTES;
    return true;
}

std::size_t Data_Recorder::Next_Frame(std::size_t from) const
{
    const std::size_t at =
        m_content.find(std::string(reinterpret_cast<const char*>(m_identity), kIdentity), std::min(from, m_content.size()));
    return at == std::string::npos ? m_content.size() : at;
}

bool Data_Recorder::Whole_But_Its_Length(std::size_t at) const
{
    const std::size_t bytes = m_content.size() - at;
    if (bytes < FRAME_HEADER_BYTES + kCheck || bytes - FRAME_HEADER_BYTES - kCheck > MAX_PAYLOAD_BYTES) return false;
    Bytes frame(m_content.begin() + static_cast<std::ptrdiff_t>(at), m_content.end());
    Bytes length;
    PutLittle(length, bytes - FRAME_HEADER_BYTES - kCheck, 4);
    std::copy(length.begin(), length.end(), frame.begin() + kIdentity + 12);
    bool made = false;
    return CheckHolds(m_recordKey, frame.data(), frame.size() - kCheck, made);
}

int Data_Recorder::Read_RecData(S_Rec_Data& out, std::string* reason)
{
    const std::size_t remaining = m_content.size() - m_pos;
    // The records the header counts are all there and nothing follows them.
    if (m_number >= m_count && remaining == 0) return 0;
    auto ended = [&](const std::string& why) {
        if (reason) *reason = why;
        m_pos = m_content.size();  // nothing after this can be read
        m_number = m_count;
        return -1;
    };
    if (m_number >= m_count)
        return ended("holds more than the " + Records(m_count) + " its header counts (" + Counted(remaining, "byte") +
                     " after the last)");
    if (remaining == 0)
        return ended((m_searched ? "no record found after the damaged record " + std::to_string(m_number)
                                 : "cut off after " + Records(m_number)) +
                     ": its header counts " + Records(m_count));

    const std::size_t at = m_pos;
    const std::uint8_t* frame = reinterpret_cast<const std::uint8_t*>(m_content.data()) + at;
    const std::string where = "record " + std::to_string(++m_number) + " (byte " + std::to_string(at) + "): ";
    const std::string count = "; its file's header counts " + Records(m_count);
    if (remaining < FRAME_HEADER_BYTES) return ended(where + "cut off in its frame" + count);
    const std::uint64_t length = GetLittle(frame + kIdentity + 12, 4);
    const std::size_t frameBytes = FRAME_HEADER_BYTES + static_cast<std::size_t>(length) + kCheck;
    const bool fits = length <= MAX_PAYLOAD_BYTES && frameBytes <= remaining;
    bool made = true;
    if (!fits || !CheckHolds(m_recordKey, frame, frameBytes - kCheck, made)) {
        // The length of a frame whose check fails is not believed: a changed bit there would land the next
        // read inside a record. Each record starts with the save identity, so the next one is found by it.
        const std::size_t next = Next_Frame(at + 1);
        std::string problem;
        if (fits)
            problem = made ? "damaged, or not made with this installation's key (check does not match)"
                           : "its check cannot be made";
        else if (length > MAX_PAYLOAD_BYTES)
            problem = "damaged (payload length " + std::to_string(length) + " over the limit)";
        else if (next < m_content.size() || Whole_But_Its_Length(at))
            // Records follow it, or it is whole up to the end: the length, not the file, is wrong.
            problem = "damaged (payload length " + std::to_string(length) + " runs past the end of the file)";
        else
            return ended(where + "cut off" + count);
        m_pos = next;
        m_searched = true;
        if (reason) *reason = where + problem;
        return -1;
    }
    m_pos += frameBytes;
    const bool searched = m_searched;
    m_searched = false;
    // Made under the key: now the save and the place it claims can be believed.
    if (CRYPTO_memcmp(frame, m_identity, kIdentity) != 0) {
        if (reason) *reason = where + "from another save (its save identity is not the file's)";
        return -1;
    }
    const std::int32_t index = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLittle(frame + kIdentity, 4)));
    const std::int64_t place = static_cast<std::int64_t>(m_number) - 1;
    if (searched && index > place && index < static_cast<std::int64_t>(m_count)) {
        // Found by its save identity after a damaged record: the records between had damaged frames too. It is
        // read again at its own place.
        if (reason)
            *reason = (index == place + 1 ? "record " + std::to_string(m_number)
                                          : "records " + std::to_string(m_number) + " to " + std::to_string(index)) +
                      " not found (damaged) before byte " + std::to_string(at);
        m_number = static_cast<std::uint32_t>(index);
        m_pos = at;
        m_searched = true;
        return -1;
    }
    if (static_cast<std::int64_t>(index) != place) {
        if (reason) *reason = where + "out of place (index " + std::to_string(index) + ")";
        return -1;
    }
    out.Index = index;
    out.Time = static_cast<std::int64_t>(GetLittle(frame + kIdentity + 4, 8));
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
        if (!result.Missing) {
            refuse(reason);
            result.File_Problem = reason;
        }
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
    std::uint8_t identity[kIdentity];
    if (RAND_bytes(identity, sizeof identity) != 1) throw CBtlibError("no random bytes for the save identity");
    std::uint8_t check[kCheck];
    Bytes out(kMark, kMark + sizeof kMark);
    PutLittle(out, records.size(), 4);
    for (const std::uint8_t byte : identity) out.push_back(byte);
    if (!RecordCheck(recordKey, out.data(), out.size(), check)) throw CBtlibError("header check cannot be made");
    out.insert(out.end(), check, check + sizeof check);
    for (const S_Rec_Data& record : records) {
        const std::size_t start = out.size();
        out.insert(out.end(), identity, identity + sizeof identity);
        PutLittle(out, static_cast<std::uint32_t>(record.Index), 4);
        PutLittle(out, static_cast<std::uint64_t>(record.Time), 8);
        PutLittle(out, record.Payload.size(), 4);
        out.insert(out.end(), record.Payload.begin(), record.Payload.end());
        if (!RecordCheck(recordKey, out.data() + start, out.size() - start, check))
            throw CBtlibError("record check cannot be made");
        out.insert(out.end(), check, check + sizeof check);
    }
    return out;
}

bool Data_Recorder::Write_All(const std::string& path, const std::vector<S_Rec_Data>& records,
                              const AES_256::CKey& textKey, std::string* reason)
{
    std::size_t total = FILE_HEADER_BYTES;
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
