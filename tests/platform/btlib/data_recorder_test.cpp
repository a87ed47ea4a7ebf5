/*
 * Tests Data_Recorder's whole-file save and load, and its record-by-record reader, against real
 * files in a temporary folder. Most tests build bytes with Encode_Records over SampleRecords,
 * change or cut them at offsets from RecordStart, write them out, and compare the S_Rec_File that
 * Read_All returns: the records that load, the Complete and Missing flags, and the exact problem
 * lines. The offset helpers rely on one layout: a FILE_HEADER_BYTES header, then for each record a
 * FRAME_HEADER_BYTES frame header, its payload and CHECKSUM_BYTES of check. Key and OtherKey give
 * two distinct keys, so a file of another installation can be made. Other tests cover file modes,
 * links, fifos, refused saves and saves killed part way.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <openssl/sha.h>

#include "platform/btlib/data_recorder.h"
#include "testsupport/temp_folder.h"

using Corvane::testsupport::TempFolder;
using Platform::Btlib::AES_256;
using Platform::Btlib::Bytes;
using Platform::Btlib::CSecretTexts;
using Platform::Btlib::Data_Recorder;
using Platform::Btlib::S_Rec_Data;
using Platform::Btlib::S_Rec_File;

namespace {

// The text key of an installation (from its secret), and of another one.
const AES_256::CKey& Key()
{
    // A function-local static, so MakeKey runs once on first use and every test shares one key.
    static const AES_256::CKey key = AES_256::MakeKey(CSecretTexts({"record-test-secret"}));
    return key;
}
// Made from a different secret text. The rows below expect files encoded under it to fail both the
// header check and the record checks when read with Key().
const AES_256::CKey& OtherKey()
{
    static const AES_256::CKey key = AES_256::MakeKey(CSecretTexts({"another-installation"}));
    return key;
}

// Three records whose Index equals their place (0, 1, 2), as Write_All requires. Each has a
// distinct Time, and the payloads are 0, 7536 and 4 bytes long.
std::vector<S_Rec_Data> SampleRecords()
{
    std::vector<S_Rec_Data> records(3);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].Index = static_cast<std::int32_t>(i);
        records[i].Time = 1700000000000LL + static_cast<std::int64_t>(i);
    }
    records[0].Payload = {};  // an empty payload is a record too
    records[1].Payload = Bytes(7536);
    // The bytes vary, so a flipped bit anywhere changes the content. For example, byte 100 holds
    // 700 mod 256 = 188.
    for (std::size_t i = 0; i < records[1].Payload.size(); ++i) records[1].Payload[i] = static_cast<std::uint8_t>(i * 7);
    records[2].Payload = {'B', 'T', 'R', '3'};  // a payload may hold the file mark
    return records;
}

// Compares every field that the round trip must keep. A field that encoding lost or altered fails
// here.
void ExpectSame(const S_Rec_Data& a, const S_Rec_Data& b)
{
    EXPECT_EQ(a.Index, b.Index);
    EXPECT_EQ(a.Time, b.Time);
    EXPECT_EQ(a.Payload, b.Payload);
}

// Built from an iterator range, so zero bytes are kept and the length comes from the vector, not
// from a terminating zero.
std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Byte offset of record `n` (from 0) in a file of SampleRecords (n = 3: its end).
std::size_t RecordStart(int n)
{
    // Sums the frame sizes of the sample records. With header H, frame header F and check C,
    // record 1 starts at H + F + C (the empty payload) and record 2 at H + 2F + 7536 + 2C.
    // RecordStart(3) is the file size, which later tests assert against Encode_Records.
    const auto records = SampleRecords();
    std::size_t at = Data_Recorder::FILE_HEADER_BYTES;
    for (int i = 0; i < n; ++i)
        at += Data_Recorder::FRAME_HEADER_BYTES + records[i].Payload.size() + Data_Recorder::CHECKSUM_BYTES;
    return at;
}

}  // namespace

TEST(Data_Recorder, WritesOwnerOnlyFilesAndReadsEveryRecordBackByteForByte)
{
    TempFolder folder;
    const std::string path = folder.File("iris-brantor.dat");
    const auto records = SampleRecords();
    std::string reason;
    // Write_All returns false and fills the optional reason. Streaming it after the assertion
    // shows it on failure.
    ASSERT_TRUE(Data_Recorder::Write_All(path, records, Key(), &reason)) << reason;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the permission bits are compared: the saved file must give read and write access to its
    // owner and nothing to anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Read_All gathers everything into one S_Rec_File: the records that loaded, the problem lines
    // and the status flags.
    const S_Rec_File file = Data_Recorder::Read_All(path, Key());
    EXPECT_TRUE(file.Complete);
    EXPECT_TRUE(file.Problems.empty());
    ASSERT_EQ(file.Records.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) ExpectSame(file.Records[i], records[i]);

    // A save replaces the whole file.
    S_Rec_Data only = records[1];
    // A lone record must sit at place 0 with index 0. Keeping index 1 would be refused, as the
    // out-of-place case in AFailedSaveKeepsTheOldFile shows.
    only.Index = 0;
    ASSERT_TRUE(Data_Recorder::Write_All(path, {only}, Key()));
    // One record, not four: the earlier three were replaced, not appended to.
    EXPECT_EQ(Data_Recorder::Read_All(path, Key()).Records.size(), 1u);
}

TEST(Data_Recorder, NoRecordsMeansNoFile)
{
    TempFolder folder;
    const std::string path = folder.File("iris-brantor.dat");
    // A path that does not exist reads as Complete and Missing with no records and no problem
    // line.
    const S_Rec_File none = Data_Recorder::Read_All(path, Key());
    EXPECT_TRUE(none.Complete);
    EXPECT_TRUE(none.Missing);
    EXPECT_TRUE(none.Records.empty());

    ASSERT_TRUE(Data_Recorder::Write_All(path, SampleRecords(), Key()));
    // Saving an empty list removes the file instead of writing a header that counts zero records,
    // so the next read reports Missing.
    ASSERT_TRUE(Data_Recorder::Write_All(path, {}, Key()));
    EXPECT_FALSE(std::filesystem::exists(path));
    // Removing a file that is already gone still counts as success.
    EXPECT_TRUE(Data_Recorder::Write_All(path, {}, Key())) << "nothing to remove is fine";
}

TEST(Data_Recorder, ReadRecDataReportsADamagedRecordAndGoesOnAfterIt)
{
    TempFolder folder;
    Bytes bytes = Data_Recorder::Encode_Records(SampleRecords(), Key());
    // Flips one bit 100 bytes into record 2's 7536-byte payload. The frame's length is left whole,
    // so the reader can find record 3.
    bytes[RecordStart(1) + Data_Recorder::FRAME_HEADER_BYTES + 100] ^= 0x01;  // inside record 2's payload
    const std::string path = folder.Write("damaged.dat", AsText(bytes));

    // The streaming reader: after Open, each Read_RecData returns 1 with a record, -1 with a
    // reason for a bad record, and 0 at the end.
    Data_Recorder recorder;
    ASSERT_TRUE(recorder.Open(path, Key()));
    S_Rec_Data record;
    std::string reason;
    EXPECT_EQ(recorder.Read_RecData(record, &reason), 1);
    EXPECT_EQ(record.Index, 0);
    EXPECT_EQ(recorder.Read_RecData(record, &reason), -1);
    // Records are numbered from 1 in reasons, and the byte given is where the bad frame starts,
    // not where the flipped bit is.
    EXPECT_EQ(reason, "record 2 (byte " + std::to_string(RecordStart(1)) +
                          "): damaged, or not made with this installation's key (check does not match)");
    EXPECT_EQ(recorder.Read_RecData(record, &reason), 1);
    EXPECT_EQ(record.Index, 2);
    EXPECT_EQ(recorder.Read_RecData(record, &reason), 0);
    // A second call after the end still returns 0 instead of an error.
    EXPECT_EQ(recorder.Read_RecData(record, &reason), 0);
}

// Whatever cut a file short, or added to it, or broke a frame: one line says what does not match, and the
// records before it load.
TEST(Data_Recorder, ACutOrBrokenFileIsSaidAndTheRecordsBeforeItLoad)
{
    const Bytes good = Data_Recorder::Encode_Records(SampleRecords(), Key());
    ASSERT_EQ(good.size(), RecordStart(3));
    const std::size_t second = RecordStart(1);
    const std::string atSecond = "record 2 (byte " + std::to_string(second) + "): ";
    const std::string counts = "; its file's header counts 3 records";
    // cut keeps the first size bytes of the good file, and plus appends bytes after its last
    // record.
    auto cut = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + static_cast<long>(size)); };
    auto plus = [&](const Bytes& more) {
        Bytes b = good;
        b.insert(b.end(), more.begin(), more.end());
        return b;
    };
    // The frame header ends with the 4-byte payload length, so this is the first length byte of
    // record 2. cut(lengthAt + 2) ends halfway through it.
    const std::size_t lengthAt = second + Data_Recorder::FRAME_HEADER_BYTES - 4;

    struct Row {
        const char* what;
        Bytes bytes;
        std::size_t goodRecords;
        std::string problem;
    };
    // Each row gives the bytes on disk, how many leading records must still load intact, and the
    // one exact problem line. By these lines the header is 56 bytes long. A cut at a record
    // boundary is counted against the header's count of 3, and a cut inside a frame names the
    // record and its start byte.
    const Row rows[] = {
        {"0 bytes", {}, 0, "cut off in its header (0 of 56 bytes)"},
        {"cut in the mark", cut(2), 0, "cut off in its header (2 of 56 bytes)"},
        {"cut in the header", cut(20), 0, "cut off in its header (20 of 56 bytes)"},
        {"cut in the header's check", cut(55), 0, "cut off in its header (55 of 56 bytes)"},
        {"only the header", cut(Data_Recorder::FILE_HEADER_BYTES), 0, "cut off after 0 records: its header counts 3 records"},
        {"cut after the first record", cut(second), 1, "cut off after 1 record: its header counts 3 records"},
        {"cut after the second record", cut(RecordStart(2)), 2, "cut off after 2 records: its header counts 3 records"},
        {"cut in a frame's save identity", cut(second + 10), 1, atSecond + "cut off in its frame" + counts},
        {"cut in a frame's length", cut(lengthAt + 2), 1, atSecond + "cut off in its frame" + counts},
        {"cut in a payload", cut(second + 40), 1, atSecond + "cut off" + counts},
        {"cut in a check", cut(RecordStart(2) - 1), 1, atSecond + "cut off" + counts},
        {"cut before the last byte", cut(good.size() - 1), 2,
         "record 3 (byte " + std::to_string(RecordStart(2)) + "): cut off" + counts},
        {"a stray byte after the last record", plus({0}), 3, "holds more than the 3 records its header counts (1 byte after the last)"},
        {"the first record again after the last", plus(Bytes(good.begin() + static_cast<long>(RecordStart(0)), good.begin() + static_cast<long>(second))), 3,
         "holds more than the 3 records its header counts (" + std::to_string(second - RecordStart(0)) + " bytes after the last)"},
        {"garbage", Bytes(100, 0x5A), 0, "not a registration data file (no file mark)"},
        {"a short file without the mark", Bytes{'B', 'X'}, 0, "not a registration data file (no file mark)"},
    };
    TempFolder folder;
    const auto records = SampleRecords();
    // One file name is rewritten for each row. Every row must read as incomplete but not missing,
    // and its loaded records must equal the leading sample records.
    for (const Row& row : rows) {
        const std::string path = folder.Write("file.dat", AsText(row.bytes));
        const S_Rec_File file = Data_Recorder::Read_All(path, Key());
        EXPECT_FALSE(file.Complete) << row.what;
        EXPECT_FALSE(file.Missing) << row.what;
        ASSERT_EQ(file.Records.size(), row.goodRecords) << row.what;
        for (std::size_t i = 0; i < file.Records.size(); ++i) ExpectSame(file.Records[i], records[i]);
        ASSERT_EQ(file.Problems.size(), 1u) << row.what;
        EXPECT_EQ(file.Problems[0], row.problem) << row.what;
    }

    // A small file cut at every byte: never whole, one line, and exactly the records wholly before the cut.
    std::vector<S_Rec_Data> small = SampleRecords();
    // Shrinking the large payload to 20 bytes keeps the file small enough to test a cut at every
    // length.
    small[1].Payload.resize(20);
    const Bytes smallFile = Data_Recorder::Encode_Records(small, Key());
    std::vector<std::size_t> ends;  // where each record ends
    // ends[k] is the offset just past record k. For example, ends[0] = H + F + 0 + C.
    for (const S_Rec_Data& record : small)
        ends.push_back((ends.empty() ? Data_Recorder::FILE_HEADER_BYTES : ends.back()) + Data_Recorder::FRAME_HEADER_BYTES +
                       record.Payload.size() + Data_Recorder::CHECKSUM_BYTES);
    ASSERT_EQ(ends.back(), smallFile.size());
    for (std::size_t size = 0; size < smallFile.size(); ++size) {
        const Bytes bytes(smallFile.begin(), smallFile.begin() + static_cast<long>(size));
        const S_Rec_File file = Data_Recorder::Read_All(folder.Write("file.dat", AsText(bytes)), Key());
        // upper_bound counts the ends that are no greater than size, which is the number of
        // records wholly inside the cut. A cut exactly at ends[0] keeps one record.
        const std::size_t whole = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), size) - ends.begin());
        ASSERT_FALSE(file.Complete) << "cut at " << size;
        ASSERT_EQ(file.Problems.size(), 1u) << "cut at " << size;
        ASSERT_EQ(file.Records.size(), whole) << "cut at " << size << ": " << file.Problems[0];
    }
}

// The length of a record whose check fails is not believed: the records after it are found by the save
// identity each one starts with, and are read at their own byte. A file whole in length is never said to be
// cut off, whichever bit of it changed.
TEST(Data_Recorder, ADamagedRecordsLengthIsNeverFollowed)
{
    const auto records = SampleRecords();
    const Bytes good = Data_Recorder::Encode_Records(records, Key());
    // Offset of the 4-byte payload length within a frame: the last four bytes of the frame header.
    const std::size_t lengthField = Data_Recorder::FRAME_HEADER_BYTES - 4;  // within a frame
    auto where = [](int n) { return "record " + std::to_string(n + 1) + " (byte " + std::to_string(RecordStart(n)) + "): "; };
    // Overwrites bytes starting at at. The expected messages read these bytes as little-endian:
    // {0x01,0x00,0x10,0x00} is 1048577, one over a limit of 1048576, and {0,0,1,0} is 65536.
    auto patched = [&](Bytes bytes, std::size_t at, std::vector<std::uint8_t> patch) {
        std::copy(patch.begin(), patch.end(), bytes.begin() + static_cast<long>(at));
        return bytes;
    };
    // Record 2's length one more than its own: believed, it would start record 3 one byte late.
    Bytes oneLonger = good;
    // 7536 is 0x1D70, so adding 1 to the low byte gives 7537 with no carry. The frame stays whole
    // in length, but its check now fails.
    ++oneLonger[RecordStart(1) + lengthField];
    // Two records damaged: one's length, and the next one's save identity, so that it cannot be found.
    Bytes firstTwo = good, lastTwo = oneLonger;
    // firstTwo breaks record 1's length and the first byte of record 2's save identity. The scan
    // after record 1 then cannot find record 2 and resumes at record 3.
    ++firstTwo[RecordStart(0) + lengthField];
    firstTwo[RecordStart(1)] ^= 0x80;
    // lastTwo changes record 3's identity as well as record 2's length, so the scan finds no
    // further record.
    lastTwo[RecordStart(2)] ^= 0x80;
    const std::string notOurs = "damaged, or not made with this installation's key (check does not match)";
    // A damaged record is reported at its own start byte. Reading resumes at the next frame that
    // begins with the file's save identity, never at the offset the damaged length points to.
    const struct {
        const char* what;
        Bytes bytes;
        std::vector<int> loaded;
        std::vector<std::string> problems;
    } rows[] = {
        {"a length one longer", oneLonger, {0, 2}, {where(1) + notOurs}},
        {"a length far over the limit", patched(good, RecordStart(1) + lengthField, {0xFF, 0xFF, 0xFF, 0xFF}), {0, 2},
         {where(1) + "damaged (payload length 4294967295 over the limit)"}},
        {"a length just over the limit", patched(good, RecordStart(1) + lengthField, {0x01, 0x00, 0x10, 0x00}), {0, 2},
         {where(1) + "damaged (payload length 1048577 over the limit)"}},
        {"a length past the end", patched(good, RecordStart(1) + lengthField, {0x00, 0x00, 0x01, 0x00}), {0, 2},
         {where(1) + "damaged (payload length 65536 runs past the end of the file)"}},
        {"the last record's length past the end", patched(good, RecordStart(2) + lengthField, {0x00, 0x00, 0x01, 0x00}),
         {0, 1}, {where(2) + "damaged (payload length 65536 runs past the end of the file)"}},
        {"the record after a damaged one damaged too", firstTwo, {2},
         {where(0) + notOurs, "record 2 not found (damaged) before byte " + std::to_string(RecordStart(2))}},
        {"no record found after a damaged one", lastTwo, {0},
         {where(1) + notOurs, "no record found after the damaged record 2: its header counts 3 records"}},
    };
    TempFolder folder;
    // Rewrites the one test file and reads it back with the installation's key.
    auto read = [&](const Bytes& bytes) { return Data_Recorder::Read_All(folder.Write("file.dat", AsText(bytes)), Key()); };
    auto loadedOf = [](const S_Rec_File& file) {
        std::vector<int> loaded;
        for (const S_Rec_Data& record : file.Records) loaded.push_back(record.Index);
        return loaded;
    };
    for (const auto& row : rows) {
        const S_Rec_File file = read(row.bytes);
        EXPECT_EQ(loadedOf(file), row.loaded) << row.what;
        EXPECT_EQ(file.Problems, row.problems) << row.what;
    }

    // Every bit of each record's length, and one bit of every other byte (of each record and of the header)
    // of a small file, which is whole in length: a record's change is said at that record's own byte and
    // every other record loads; a header's change loads nothing. Never "cut off".
    std::vector<S_Rec_Data> small = records;
    small[1].Payload.resize(20);
    const Bytes smallFile = Data_Recorder::Encode_Records(small, Key());
    // starts holds each record's start offset and, as its last entry, the file size.
    std::vector<std::size_t> starts = {Data_Recorder::FILE_HEADER_BYTES};
    for (const S_Rec_Data& record : small)
        starts.push_back(starts.back() + Data_Recorder::FRAME_HEADER_BYTES + record.Payload.size() + Data_Recorder::CHECKSUM_BYTES);
    ASSERT_EQ(starts.back(), smallFile.size());
    for (std::size_t at = 0; at < smallFile.size(); ++at) {
        // n is the record that holds byte at, found as the last start no greater than at, or -1 in
        // the header. For example, at = H gives n = 0.
        const int n = static_cast<int>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;  // -1: header
        // True only for the four length bytes of the record's frame header.
        const bool inLength = n >= 0 && at - starts[n] >= lengthField && at - starts[n] < lengthField + 4;
        for (int bit = 0; bit < 8; ++bit) {
            // Every bit is flipped in length bytes. Elsewhere one bit per byte is flipped, chosen
            // by the offset, which keeps the run short while still reaching all eight bit
            // positions across the file.
            if (!inLength && bit != static_cast<int>(at % 8)) continue;
            Bytes bytes = smallFile;
            bytes[at] ^= static_cast<std::uint8_t>(1u << bit);
            const S_Rec_File file = read(bytes);
            const std::string flipped = "bit " + std::to_string(bit) + " of byte " + std::to_string(at);
            std::vector<int> others;
            // For a header byte n is -1, so the loop adds nothing and no record may load.
            for (int i = 0; i < 3 && n >= 0; ++i)
                if (i != n) others.push_back(i);
            ASSERT_EQ(loadedOf(file), others) << flipped;
            ASSERT_EQ(file.Problems.size(), 1u) << flipped;
            // A file of the right length must never be reported as cut off, even if a length was
            // corrupted.
            ASSERT_EQ(file.Problems[0].find("cut off"), std::string::npos) << flipped << ": " << file.Problems[0];
            if (n >= 0) {
                // rfind with position 0 tests a prefix: the line must start with the record's
                // number, its start byte and "damaged".
                ASSERT_EQ(file.Problems[0].rfind("record " + std::to_string(n + 1) + " (byte " + std::to_string(starts[n]) + "): damaged", 0), 0u)
                    << flipped << ": " << file.Problems[0];
            }
        }
    }
}

TEST(Data_Recorder, TheCallersRefusalsJoinTheProblemsInFileOrder)
{
    // Record 2 refused by the caller, record 3 damaged on disk: the problems in file order, and the one
    // record that came before the first of them.
    Bytes bytes = Data_Recorder::Encode_Records(SampleRecords(), Key());
    // Flips the first payload byte of record 3.
    bytes[RecordStart(2) + Data_Recorder::FRAME_HEADER_BYTES] ^= 0x01;
    TempFolder folder;
    const S_Rec_File file =
        Data_Recorder::Read_All(folder.Write("file.dat", AsText(bytes)), Key(), [](const S_Rec_Data& record) {
            return record.Index == 1 ? std::string("not wanted") : std::string();
        });
    ASSERT_EQ(file.Records.size(), 1u);
    EXPECT_EQ(file.Records[0].Index, 0);
    // Counts the records before the first problem of either kind. Without the filter, only record
    // 3 is bad, which gives 2 on the last line.
    EXPECT_EQ(file.Before_First_Problem, 1u);
    EXPECT_FALSE(file.Complete);
    EXPECT_FALSE(file.Missing);
    ASSERT_EQ(file.Problems.size(), 2u);
    // A refusal by the caller carries no byte offset, unlike damage found on disk.
    EXPECT_EQ(file.Problems[0], "record 2: not wanted");
    EXPECT_EQ(file.Problems[1].rfind("record 3 (byte " + std::to_string(RecordStart(2)) + "): damaged", 0), 0u);
    EXPECT_EQ(Data_Recorder::Read_All(folder.File("file.dat"), Key()).Before_First_Problem, 2u);
}

TEST(Data_Recorder, FilesThatCannotBeReadAreReportedNotFollowed)
{
    TempFolder folder;
    const std::string fifo = folder.File("fifo.dat");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a fifo for reading blocks until a writer appears, so this passes only if Read_All
    // refuses the fifo without waiting for one.
    const S_Rec_File fromFifo = Data_Recorder::Read_All(fifo, Key());  // must not block
    EXPECT_FALSE(fromFifo.Complete);
    ASSERT_EQ(fromFifo.Problems.size(), 1u);
    EXPECT_EQ(fromFifo.Problems[0], "not a regular file") << "the caller names the file";

    // A directory path must also read as incomplete.
    const S_Rec_File fromFolder = Data_Recorder::Read_All(folder.Path().string(), Key());
    EXPECT_FALSE(fromFolder.Complete);
}

TEST(Data_Recorder, AFailedSaveKeepsTheOldFile)
{
    TempFolder folder;
    const std::string path = folder.File("iris-brantor.dat");
    const auto records = SampleRecords();
    ASSERT_TRUE(Data_Recorder::Write_All(path, records, Key()));

    std::vector<S_Rec_Data> tooBig = records;
    // One byte over MAX_PAYLOAD_BYTES.
    tooBig[1].Payload.resize(Data_Recorder::MAX_PAYLOAD_BYTES + 1);
    std::string reason;
    EXPECT_FALSE(Data_Recorder::Write_All(path, tooBig, Key(), &reason));
    // In Write_All's reasons, records are named by their index, not by a 1-based number.
    EXPECT_EQ(reason, "record 1: payload over the limit");
    std::vector<S_Rec_Data> outOfPlace = records;
    // Index 1 placed at position 2 breaks the rule that each index equals its place.
    outOfPlace[2].Index = 1;
    EXPECT_FALSE(Data_Recorder::Write_All(path, outOfPlace, Key(), &reason));
    EXPECT_EQ(reason, "record 1 at place 2");
    // Both refused saves left the earlier file as it was.
    EXPECT_EQ(Data_Recorder::Read_All(path, Key()).Records.size(), records.size());

    // The parent folder does not exist, so the save fails and gives a reason.
    EXPECT_FALSE(Data_Recorder::Write_All(folder.File("no-such-folder/x.dat"), records, Key(), &reason));
    EXPECT_FALSE(reason.empty());
}

TEST(Data_Recorder, RecordsAreBoundToTheInstallationsKeyTheirSaveAndTheirPlace)
{
    // What someone who can write the file but holds no key can do to it, and what then loads.
    const auto records = SampleRecords();
    const Bytes good = Data_Recorder::Encode_Records(records, Key());
    auto header = [](const Bytes& file) {
        return Bytes(file.begin(), file.begin() + static_cast<long>(Data_Recorder::FILE_HEADER_BYTES));
    };
    auto frame = [&](const Bytes& file, int n) {
        return Bytes(file.begin() + static_cast<long>(RecordStart(n)), file.begin() + static_cast<long>(RecordStart(n + 1)));
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    auto where = [](int n) { return "record " + std::to_string(n + 1) + " (byte " + std::to_string(RecordStart(n)) + "): "; };
    // A changed payload with the check recomputed as anyone can (a plain SHA-256, as version 1 had).
    Bytes changed = good;
    changed[RecordStart(1) + Data_Recorder::FRAME_HEADER_BYTES] ^= 0x01;
    // Recomputes an unkeyed SHA-256 over record 2's frame header and payload into its check bytes.
    // The row still expects a refusal, so the check must depend on the key.
    SHA256(changed.data() + RecordStart(1), RecordStart(2) - RecordStart(1) - Data_Recorder::CHECKSUM_BYTES,
           changed.data() + RecordStart(2) - Data_Recorder::CHECKSUM_BYTES);
    Bytes renumbered = good;
    // The frame's check then no longer matches, so this is reported as damage, not as out of
    // place.
    renumbered[RecordStart(2) + Data_Recorder::SAVE_IDENTITY_BYTES] = 1;  // record 3 claims index 1
    Bytes recounted = good;
    // The header check then fails, so the header is refused and no record loads.
    recounted[4] = 2;  // the header counts 2 records
    // Another save of the same installation: the same records, saved again.
    const Bytes earlier = Data_Recorder::Encode_Records(records, Key());
    const Bytes foreign = Data_Recorder::Encode_Records(records, OtherKey());
    // A save cut after its first record, under the header of an earlier save of one record given the later
    // save's identity: only the header's check binds its identity, so only that check can refuse it.
    Bytes relabelled = header(Data_Recorder::Encode_Records({records[0]}, Key()));
    // Copies good's save identity into the one-record header, so good's first frame matches it by
    // identity alone.
    std::copy(good.begin() + 8, good.begin() + 8 + static_cast<long>(Data_Recorder::SAVE_IDENTITY_BYTES), relabelled.begin() + 8);

    const std::string notOurs = "damaged, or not made with this installation's key (check does not match)";
    const std::string headerNotOurs = "its header is " + notOurs;
    const std::string otherSave = "from another save (its save identity is not the file's)";
    // As the rows show, a whole earlier save still loads fully. Records are bound to their own
    // file's header, not to the latest save. Swapped frames are caught by their index, and the
    // second of them is reported at the offset where it actually lies.
    const struct {
        const char* what;
        Bytes bytes;
        std::vector<int> loaded;  // indexes of the records that load
        std::vector<std::string> problems;
    } rows[] = {
        {"as saved", good, {0, 1, 2}, {}},
        {"a changed payload", changed, {0, 2}, {where(1) + notOurs}},
        {"a changed index", renumbered, {0, 1}, {where(2) + notOurs}},
        {"a changed count", recounted, {}, {headerNotOurs}},
        {"two records swapped", join({header(good), frame(good, 0), frame(good, 2), frame(good, 1)}), {0},
         {where(1) + "out of place (index 2)",
          "record 3 (byte " + std::to_string(RecordStart(1) + frame(good, 2).size()) + "): out of place (index 1)"}},
        {"a record of another save at its own place",
         join({header(good), frame(good, 0), frame(earlier, 1), frame(good, 2)}), {0, 2}, {where(1) + otherSave}},
        {"the header of another save", join({header(earlier), frame(good, 0), frame(good, 1), frame(good, 2)}), {},
         {where(0) + otherSave, where(1) + otherSave, where(2) + otherSave}},
        {"a whole earlier save (a backup put back)", earlier, {0, 1, 2}, {}},
        {"a cut save under an earlier header relabelled with its identity", join({relabelled, frame(good, 0)}), {},
         {headerNotOurs}},
        {"a record of another installation", join({header(good), frame(good, 0), frame(foreign, 1), frame(good, 2)}),
         {0, 2}, {where(1) + notOurs}},
        {"a file of another installation", foreign, {}, {headerNotOurs}},
    };
    TempFolder folder;
    for (const auto& row : rows) {
        const S_Rec_File file = Data_Recorder::Read_All(folder.Write("file.dat", AsText(row.bytes)), Key());
        std::vector<int> loaded;
        for (const S_Rec_Data& record : file.Records) loaded.push_back(record.Index);
        EXPECT_EQ(loaded, row.loaded) << row.what;
        // Complete must be true exactly when no problem line is given.
        EXPECT_EQ(file.Complete, row.problems.empty()) << row.what;
        EXPECT_EQ(file.Problems, row.problems) << row.what;
    }
}

TEST(Data_Recorder, FilesOfEarlierFormatVersionsAreRefusedWithTheirOwnReason)
{
    // Neither had a file header: a record's mark stood first. Version 1 had a plain SHA-256 of the frame,
    // version 2 a keyed check (not made here: the mark alone refuses the file).
    auto old = [](char last) {
        // A lone frame with no file header: a 4-byte mark, 12 more bytes, a 4-byte length of 3 and
        // the payload "abc" make 23 bytes. A SHA-256 of those 23 bytes follows. Only the mark's
        // last byte differs between the two rows.
        Bytes frame = {'B', 'T', 'R', static_cast<std::uint8_t>(last), 0, 0, 0, 0, 1, 0, 0, 0,
                       0,   0,   0,   0,                              3, 0, 0, 0, 'a', 'b', 'c'};
        frame.resize(frame.size() + SHA256_DIGEST_LENGTH);
        SHA256(frame.data(), 23, frame.data() + 23);
        return frame;
    };
    const struct {
        Bytes bytes;
        std::string problem;
    } rows[] = {
        {old('C'), "format version 1, which is no longer read (its records are not bound to this installation's key); "
                   "register again"},
        {old('2'), "format version 2, which is no longer read (its records are not bound to their save, nor the file "
                   "to its length); register again"},
    };
    TempFolder folder;
    for (const auto& row : rows) {
        // Each old file is refused whole, with its own single line and no records.
        const S_Rec_File file = Data_Recorder::Read_All(folder.Write("old.dat", AsText(row.bytes)), Key());
        EXPECT_TRUE(file.Records.empty());
        EXPECT_FALSE(file.Complete);
        EXPECT_EQ(file.Problems, std::vector<std::string>{row.problem});
    }
}

TEST(Data_Recorder, OnlyAFileOfThisUserOrRootThatNoOneElseCanWriteIsRead)
{
    TempFolder folder;
    const Bytes bytes = Data_Recorder::Encode_Records(SampleRecords(), Key());
    // Writes the same good bytes under a new name, then sets the mode. chmod is used because the
    // mode given when the file is created would be narrowed by the umask.
    auto withMode = [&](const char* name, mode_t mode) {
        const std::string path = folder.Write(name, AsText(bytes));
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    };
    const std::string link = folder.File("link.dat");
    // The link targets a 0600 file, so the link itself is the only reason for the refusal.
    EXPECT_EQ(::symlink(withMode("target.dat", 0600).c_str(), link.c_str()), 0);
    struct Row {
        std::string path;
        std::string problem;  // empty: read
    };
    // Read bits for group or others are accepted. Only group or other write bits refuse the file,
    // and the mode appears in octal.
    std::vector<Row> rows = {
        {withMode("owner.dat", 0600), ""},
        {withMode("readable.dat", 0644), ""},
        {withMode("read-only.dat", 0400), ""},
        {withMode("group.dat", 0620), "writable by group or others (mode 0620)"},
        {withMode("others.dat", 0602), "writable by group or others (mode 0602)"},
        {link, "is a symbolic link"},
    };
    // Changing a file's owner to another uid needs root, so this case runs only as root.
    if (::geteuid() == 0) {
        const std::string foreign = withMode("foreign.dat", 0600);
        EXPECT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        rows.push_back({foreign, "owned by another user (uid 65534)"});
    }
    for (const Row& row : rows) {
        const S_Rec_File file = Data_Recorder::Read_All(row.path, Key());
        if (row.problem.empty()) {
            EXPECT_TRUE(file.Complete) << row.path;
            EXPECT_EQ(file.Records.size(), 3u) << row.path;
            continue;
        }
        EXPECT_TRUE(file.Records.empty()) << row.path;
        EXPECT_FALSE(file.Complete) << row.path;
        ASSERT_EQ(file.Problems.size(), 1u) << row.path;
        EXPECT_EQ(file.Problems[0], row.problem);
    }
}

TEST(Data_Recorder, ASaveKilledMidWayLeavesNoCopyOfTheRecordsAfterTheNextSave)
{
    // Each child saves a large list over and over, and is killed at some point of a save.
    TempFolder folder;
    const std::string path = folder.File("iris-brantor.dat");
    std::vector<S_Rec_Data> records(8);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].Index = static_cast<std::int32_t>(i);
        // Eight payloads of half the limit each make one save take long enough to be killed part
        // way through.
        records[i].Payload.assign(Data_Recorder::MAX_PAYLOAD_BYTES / 2, static_cast<std::uint8_t>(i));
    }
    ASSERT_TRUE(Data_Recorder::Write_All(path, records, Key()));
    // A fixed seed repeats the random draws from run to run. The sleep lengths still follow the
    // measured save times.
    std::mt19937 random(20240514);
    for (int kill = 0; kill < 12; ++kill) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child writes one mark before each save and loops until it is killed, so it never
        // returns into the test framework.
        if (child == 0) {
            ::close(ready[0]);
            for (;;) {
                [[maybe_unused]] const ssize_t told = ::write(ready[1], "s", 1);
                Data_Recorder::Write_All(path, records, Key());
            }
        }
        ::close(ready[1]);
        // The time one save takes, between two of the child's marks; then a kill somewhere inside the next.
        char mark = 0;
        pollfd marked{ready[0], POLLIN, 0};
        // The first mark means a save has started. The time until the second mark is roughly the
        // length of one save.
        ASSERT_EQ(::poll(&marked, 1, 10000), 1) << "the child began to save";
        ASSERT_EQ(::read(ready[0], &mark, 1), 1);
        const auto begun = std::chrono::steady_clock::now();
        ASSERT_EQ(::poll(&marked, 1, 10000), 1) << "the child saved once";
        ASSERT_EQ(::read(ready[0], &mark, 1), 1);
        const auto saveMicroseconds =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun).count();
        ::usleep(std::uniform_int_distribution<useconds_t>(0, static_cast<useconds_t>(saveMicroseconds))(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(ready[0]);
        // Whatever moment it died at, the file is one whole save.
        ASSERT_EQ(Data_Recorder::Read_All(path, Key()).Records.size(), records.size()) << "kill " << kill;
    }
    // One more completed save, after which the folder must hold only the data file. Anything a
    // killed save left behind has to be gone by then.
    ASSERT_TRUE(Data_Recorder::Write_All(path, records, Key()));
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"iris-brantor.dat"});
}
