#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/btlib/data_recorder.h"
#include "testsupport/temp_folder.h"

using Corvane::testsupport::TempFolder;
using Platform::Btlib::Bytes;
using Platform::Btlib::Data_Recorder;
using Platform::Btlib::S_Rec_Data;
using Platform::Btlib::S_Rec_File;

namespace {

std::vector<S_Rec_Data> SampleRecords()
{
    std::vector<S_Rec_Data> records(3);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].Index = static_cast<std::int32_t>(i);
        records[i].Time = 1700000000000LL + static_cast<std::int64_t>(i);
    }
    records[0].Payload = {};  // an empty payload is a record too
    records[1].Payload = Bytes(7536);
    for (std::size_t i = 0; i < records[1].Payload.size(); ++i) records[1].Payload[i] = static_cast<std::uint8_t>(i * 7);
    records[2].Payload = {'B', 'T', 'R', 'C'};  // a payload may hold the record mark
    return records;
}

void ExpectSame(const S_Rec_Data& a, const S_Rec_Data& b)
{
    EXPECT_EQ(a.Index, b.Index);
    EXPECT_EQ(a.Time, b.Time);
    EXPECT_EQ(a.Payload, b.Payload);
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Byte offset of record `n` (from 0) in a file of SampleRecords.
std::size_t RecordStart(int n)
{
    const auto records = SampleRecords();
    std::size_t at = 0;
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
    ASSERT_TRUE(Data_Recorder::Write_All(path, records, &reason)) << reason;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const S_Rec_File file = Data_Recorder::Read_All(path);
    EXPECT_TRUE(file.Complete);
    EXPECT_TRUE(file.Problems.empty());
    ASSERT_EQ(file.Records.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) ExpectSame(file.Records[i], records[i]);

    // A save replaces the whole file.
    ASSERT_TRUE(Data_Recorder::Write_All(path, {records[1]}));
    EXPECT_EQ(Data_Recorder::Read_All(path).Records.size(), 1u);
}

TEST(Data_Recorder, NoRecordsMeansNoFile)
{
    TempFolder folder;
    const std::string path = folder.File("iris-brantor.dat");
    const S_Rec_File none = Data_Recorder::Read_All(path);
    EXPECT_TRUE(none.Complete);
    EXPECT_TRUE(none.Records.empty());

    ASSERT_TRUE(Data_Recorder::Write_All(path, SampleRecords()));
    ASSERT_TRUE(Data_Recorder::Write_All(path, {}));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(Data_Recorder::Write_All(path, {})) << "nothing to remove is fine";
}

TEST(Data_Recorder, ReadRecDataReportsADamagedRecordAndGoesOnAfterIt)
{
    TempFolder folder;
    Bytes bytes = Data_Recorder::Encode_Records(SampleRecords());
    bytes[RecordStart(1) + Data_Recorder::FRAME_HEADER_BYTES + 100] ^= 0x01;  // inside record 2's payload
    const std::string path = folder.Write("damaged.dat", AsText(bytes));

    Data_Recorder recorder;
    ASSERT_TRUE(recorder.Open(path));
    S_Rec_Data record;
    std::string reason;
    EXPECT_EQ(recorder.Read_RecData(record, &reason), 1);
    EXPECT_EQ(record.Index, 0);
    EXPECT_EQ(recorder.Read_RecData(record, &reason), -1);
    EXPECT_EQ(reason, "record 2 (byte " + std::to_string(RecordStart(1)) + "): damaged (checksum does not match)");
    EXPECT_EQ(recorder.Read_RecData(record, &reason), 1);
    EXPECT_EQ(record.Index, 2);
    EXPECT_EQ(recorder.Read_RecData(record, &reason), 0);
    EXPECT_EQ(recorder.Read_RecData(record, &reason), 0);
}

TEST(Data_Recorder, BrokenFramesEndTheReadingAndKeepWhatCameBefore)
{
    const Bytes good = Data_Recorder::Encode_Records(SampleRecords());
    const std::size_t second = RecordStart(1);
    auto with = [&](std::size_t at, std::vector<std::uint8_t> patch) {
        Bytes b = good;
        std::copy(patch.begin(), patch.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    auto cut = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + static_cast<long>(size)); };

    struct Row {
        const char* what;
        Bytes bytes;
        std::size_t goodRecords;
        std::string problem;
    };
    const Row rows[] = {
        {"cut in a header", cut(second + 10), 1, "record 2 (byte " + std::to_string(second) + "): cut off in its header"},
        {"cut in a payload", cut(second + 30), 1, "record 2 (byte " + std::to_string(second) + "): cut off"},
        {"cut in a checksum", cut(RecordStart(2) - 1), 1, "record 2 (byte " + std::to_string(second) + "): cut off"},
        {"no mark", with(second, {'X'}), 1, "record 2 (byte " + std::to_string(second) + "): no record mark"},
        {"oversized length", with(second + 16, {0xFF, 0xFF, 0xFF, 0xFF}), 1,
         "record 2 (byte " + std::to_string(second) + "): payload length 4294967295 over the limit"},
        {"length just over the limit", with(second + 16, {0x01, 0x00, 0x10, 0x00}), 1,
         "record 2 (byte " + std::to_string(second) + "): payload length 1048577 over the limit"},
        {"length past the end", with(second + 16, {0x00, 0x00, 0x01, 0x00}), 1,
         "record 2 (byte " + std::to_string(second) + "): cut off"},
        {"garbage", Bytes(100, 0x5A), 0, "record 1 (byte 0): no record mark"},
        {"a stray byte after the last record", [&] { Bytes b = good; b.push_back(0); return b; }(), 3,
         "record 4 (byte " + std::to_string(good.size()) + "): cut off in its header"},
    };
    TempFolder folder;
    const auto records = SampleRecords();
    for (const Row& row : rows) {
        const std::string path = folder.Write("file.dat", AsText(row.bytes));
        const S_Rec_File file = Data_Recorder::Read_All(path);
        EXPECT_FALSE(file.Complete) << row.what;
        ASSERT_EQ(file.Records.size(), row.goodRecords) << row.what;
        for (std::size_t i = 0; i < file.Records.size(); ++i) ExpectSame(file.Records[i], records[i]);
        ASSERT_EQ(file.Problems.size(), 1u) << row.what;
        EXPECT_EQ(file.Problems[0], row.problem) << row.what;
    }
}

TEST(Data_Recorder, FilesThatCannotBeReadAreReportedNotFollowed)
{
    TempFolder folder;
    const std::string fifo = folder.File("fifo.dat");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const S_Rec_File fromFifo = Data_Recorder::Read_All(fifo);  // must not block
    EXPECT_FALSE(fromFifo.Complete);
    ASSERT_EQ(fromFifo.Problems.size(), 1u);
    EXPECT_EQ(fromFifo.Problems[0], fifo + ": not a regular file");

    const S_Rec_File fromFolder = Data_Recorder::Read_All(folder.Path().string());
    EXPECT_FALSE(fromFolder.Complete);
}

TEST(Data_Recorder, AFailedSaveKeepsTheOldFile)
{
    TempFolder folder;
    const std::string path = folder.File("iris-brantor.dat");
    const auto records = SampleRecords();
    ASSERT_TRUE(Data_Recorder::Write_All(path, records));

    std::vector<S_Rec_Data> tooBig = records;
    tooBig[1].Payload.resize(Data_Recorder::MAX_PAYLOAD_BYTES + 1);
    std::string reason;
    EXPECT_FALSE(Data_Recorder::Write_All(path, tooBig, &reason));
    EXPECT_EQ(reason, "record 1: payload over the limit");
    EXPECT_EQ(Data_Recorder::Read_All(path).Records.size(), records.size());

    EXPECT_FALSE(Data_Recorder::Write_All(folder.File("no-such-folder/x.dat"), records, &reason));
    EXPECT_FALSE(reason.empty());
}
