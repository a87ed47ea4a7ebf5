#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/iris_util.h"
#include "platform/btlib/aes_256.h"
#include "platform/btlib/data_recorder.h"
#include "testsupport/temp_folder.h"
#include "tests/bridge/test_seeds.h"

using BT_Lib::IRIS::ByteArray;
using BT_Lib::IRIS::IRIS_Util;
using BT_Lib::IRIS::S_IRIS_Info;
using Corvane::testsupport::TempFolder;
using Platform::Btlib::AES_256;
using Platform::Btlib::CBtlibError;
using Platform::Btlib::Data_Recorder;
using Platform::Btlib::S_Rec_Data;
using Platform::Btlib::S_Rec_File;

namespace {

S_IRIS_Info Registration(const std::string& id, const std::string& password, const AES_256::CKey& key)
{
    S_IRIS_Info r;
    r.Usr_ID = id;
    r.Win_UID = AES_256::Encrypt(id, key);
    r.Win_UPW = AES_256::Encrypt(password, key);
    r.L_Tckt = ByteArray(304, 0x11);
    r.L_Rcpt = ByteArray(320, 0x22);
    return r;
}

S_Rec_Data Record(const S_IRIS_Info& info, int index)
{
    return {index, Data_Recorder::Now(), *IRIS_Util::Convert_Object_To_Bytes(info)};
}

// What the authentication window does with the file: every readable record whose credentials
// decipher joins the list; every other one is skipped and counted.
struct Loaded {
    std::vector<std::string> ids;
    std::vector<std::string> passwords;
    int skipped = 0;
};

Loaded Load(const std::string& path, const AES_256::CKey& key)
{
    Loaded loaded;
    const S_Rec_File file = Data_Recorder::Read_All(path);
    loaded.skipped += static_cast<int>(file.Problems.size());
    for (const S_Rec_Data& record : file.Records) {
        const auto info = Data_Recorder::Convert_Bytes_To_Object<S_IRIS_Info>(record.Payload, 0, record.Payload.size());
        if (!info || !info->Win_UID || !info->Win_UPW) {
            ++loaded.skipped;
            continue;
        }
        try {
            loaded.ids.push_back(AES_256::Decrypt(*info->Win_UID, key));
            loaded.passwords.push_back(AES_256::Decrypt(*info->Win_UPW, key));
        } catch (const CBtlibError&) {
            ++loaded.skipped;
        }
    }
    return loaded;
}

}  // namespace

TEST(RegistrationFile, CorruptAndWrongKeyRecordsAreSkippedTheRestLoad)
{
    const AES_256::CKey key = BridgeTest::TestKey(BridgeTest::kTestSeedPairs[0]);
    const AES_256::CKey otherKey = BridgeTest::TestKey(BridgeTest::kTestSeedPairs[1]);

    std::vector<S_Rec_Data> records = {
        Record(Registration("alice", "pw-a", key), 0),
        Record(Registration("mallory", "pw-m", otherKey), 1),  // enciphered under another installation's key
        Record(Registration("carol", "pw-c", key), 2),
        Record(Registration("dave", "pw-d", key), 3),
        Record(Registration("erin", "pw-e", key), 4),
    };
    records[2].Payload[10] ^= 0x20;   // a payload that is not a registration (its frame is sound)
    TempFolder folder;
    const std::string path = folder.File("iris-brantor.dat");
    ASSERT_TRUE(Data_Recorder::Write_All(path, records));
    // Damage record 4 on disk, past its frame header: its checksum no longer matches.
    Platform::Btlib::Bytes onDisk = Data_Recorder::Encode_Records(records);
    std::size_t fourth = 0;
    for (int i = 0; i < 3; ++i)
        fourth += Data_Recorder::FRAME_HEADER_BYTES + records[i].Payload.size() + Data_Recorder::CHECKSUM_BYTES;
    onDisk[fourth + Data_Recorder::FRAME_HEADER_BYTES + 40] ^= 0x01;
    folder.Write("iris-brantor.dat", std::string(onDisk.begin(), onDisk.end()));

    const Loaded loaded = Load(path, key);
    EXPECT_EQ(loaded.ids, (std::vector<std::string>{"alice", "erin"}));
    EXPECT_EQ(loaded.passwords, (std::vector<std::string>{"pw-a", "pw-e"}));
    EXPECT_EQ(loaded.skipped, 3);
}
