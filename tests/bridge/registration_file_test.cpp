// The registration file as both windows load it: every check of the product's loader, and the attack it
// stops (one record's enciphered credentials moved into another's).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <openssl/sha.h>

#include "bridge/icam_inf.h"
#include "bridge/iris_util.h"
#include "bridge/registration_file.h"
#include "platform/btlib/data_recorder.h"
#include "testsupport/fake_vextor3_engine.h"
#include "testsupport/file_bytes.h"
#include "testsupport/temp_folder.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace RegistrationFileTests {

using namespace BT_Lib::IRIS;
using Corvane::testsupport::CFakeVextor3Engine;
using Corvane::testsupport::TempFolder;
using Platform::Btlib::AES_256;
using Platform::Btlib::Bytes;
using Platform::Btlib::Data_Recorder;
using Platform::Btlib::S_Rec_Data;

namespace {

constexpr const char* kSelector = "BTAUTH";
constexpr int kCode = 240511;

// An installation of the test's own: its folder, its secret and its data file.
class RegistrationFile : public ::testing::Test {
protected:
    void SetUp() override { UseSecret(m_folder.File("iris-brantor.key")); }
    void TearDown() override { IRIS_Util::Set_Seed_File_Path(""); }

    // Makes (once) and uses the secret at `path`.
    static void UseSecret(const std::string& path)
    {
        IRIS_Util::Set_Seed_File_Path(path);
        IRIS_Util::Create_Seed_File();
    }
    static AES_256::CKey Key() { return Registration_File::Text_Key(kSelector, kCode); }

    // A registration as the registration window stores it; its ticket and receipt filled with `eye`.
    static S_IRIS_Info Registration(const std::string& id, const std::string& password, std::uint8_t eye)
    {
        S_IRIS_Info r;
        r.Usr_ID = id;
        S_Credentials credentials = Registration_File::Encrypt(id, password, Key());
        r.Win_UID = std::move(credentials.Id);
        r.Win_UPW = std::move(credentials.Password);
        r.L_Tckt = ByteArray(304, eye);
        r.L_Rcpt = ByteArray(320, eye);
        return r;
    }
    static S_Rec_Data Record(const S_IRIS_Info& info, int index)
    {
        return {index, Data_Recorder::Now(), *IRIS_Util::Convert_Object_To_Bytes(info)};
    }

    std::string DataPath() const { return m_folder.File("iris-brantor.dat"); }
    S_Registration_Load Load() const { return Registration_File::Load(DataPath(), kSelector, kCode); }

    static std::vector<std::string> Ids(const S_Registration_Load& load)
    {
        std::vector<std::string> ids;
        for (const S_IRIS_Info& info : load.Records) ids.push_back(info.Usr_ID.value_or("<null>"));
        return ids;
    }

    TempFolder m_folder{"iris-registration-file"};
};

// A data file as anyone can cut it apart: the file's header, then each record's header, payload and check.
struct Frame {
    Bytes header, payload, check;
};
struct File {
    Bytes header;
    std::vector<Frame> frames;
};

File Frames(const std::string& bytes)
{
    File file;
    const auto* start = reinterpret_cast<const std::uint8_t*>(bytes.data());
    file.header.assign(start, start + Data_Recorder::FILE_HEADER_BYTES);
    std::size_t at = Data_Recorder::FILE_HEADER_BYTES;
    constexpr std::size_t kLengthAt = Data_Recorder::FRAME_HEADER_BYTES - 4;
    while (at + Data_Recorder::FRAME_HEADER_BYTES <= bytes.size()) {
        const std::uint8_t* p = start + at;
        const std::size_t length = p[kLengthAt] | p[kLengthAt + 1] << 8 | p[kLengthAt + 2] << 16 |
                                   static_cast<std::size_t>(p[kLengthAt + 3]) << 24;
        Frame f;
        f.header.assign(p, p + Data_Recorder::FRAME_HEADER_BYTES);
        f.payload.assign(p + Data_Recorder::FRAME_HEADER_BYTES, p + Data_Recorder::FRAME_HEADER_BYTES + length);
        f.check.assign(p + Data_Recorder::FRAME_HEADER_BYTES + length,
                       p + Data_Recorder::FRAME_HEADER_BYTES + length + Data_Recorder::CHECKSUM_BYTES);
        file.frames.push_back(f);
        at += Data_Recorder::FRAME_HEADER_BYTES + length + Data_Recorder::CHECKSUM_BYTES;
    }
    return file;
}

// The file put together again, each frame with its length set. A frame without a check gets it recomputed
// as far as someone without the installation's secret can: a plain SHA-256 of the frame (as the first file
// version had).
std::string Join(const File& file)
{
    std::string out(file.header.begin(), file.header.end());
    for (Frame f : file.frames) {
        const std::size_t length = f.payload.size();
        for (int i = 0; i < 4; ++i)
            f.header[Data_Recorder::FRAME_HEADER_BYTES - 4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        Bytes frame = f.header;
        frame.insert(frame.end(), f.payload.begin(), f.payload.end());
        if (f.check.empty()) {
            f.check.assign(SHA256_DIGEST_LENGTH, 0);
            SHA256(frame.data(), frame.size(), f.check.data());
        }
        frame.insert(frame.end(), f.check.begin(), f.check.end());
        out.append(frame.begin(), frame.end());
    }
    return out;
}

}  // namespace

TEST_F(RegistrationFile, TheLoaderKeepsTheSoundRecordsAndSaysWhyEveryOtherOneIsRefused)
{
    const S_IRIS_Info alice = Registration("alice", "pw-a", 1);
    S_IRIS_Info mallory;
    {
        // Enciphered under another installation's secret (the file itself written under this one's).
        const TempFolder other("iris-registration-other");
        UseSecret(other.File("iris-brantor.key"));
        mallory = Registration("mallory", "pw-m", 2);
        UseSecret(m_folder.File("iris-brantor.key"));
    }
    S_IRIS_Info noCredentials;  // a record without enciphered credentials still loads, as the product keeps it
    noCredentials.Usr_ID = "dave";
    noCredentials.L_Tckt = ByteArray(304, 4);
    noCredentials.L_Rcpt = ByteArray(320, 4);
    std::vector<S_Rec_Data> records = {
        Record(alice, 0),
        Record(mallory, 1),
        S_Rec_Data{2, Data_Recorder::Now(), {'n', 'o', 't', ' ', 'a', ' ', 'r', 'e', 'c'}},
        Record(Registration("carol", "pw-c", 3), 3),
        Record(noCredentials, 4),
        Record(Registration("erin", "pw-e", 5), 5),
    };
    Bytes file = Data_Recorder::Encode_Records(records, Key());
    const std::size_t carol = Data_Recorder::Encode_Records({records[0], records[1], records[2]}, Key()).size();
    file[carol + Data_Recorder::FRAME_HEADER_BYTES + 40] ^= 0x01;  // damaged on disk
    m_folder.Write("iris-brantor.dat", std::string(file.begin(), file.end()));

    const S_Registration_Load load = Load();
    EXPECT_EQ(Ids(load), (std::vector<std::string>{"alice", "dave", "erin"}));
    EXPECT_EQ(load.Before_First_Problem, 1u);
    EXPECT_FALSE(load.Complete());
    EXPECT_FALSE(load.Missing);
    ASSERT_EQ(load.Problems.size(), 3u);
    EXPECT_EQ(load.Problems[0].rfind("record 2: credentials do not decipher: ", 0), 0u) << load.Problems[0];
    EXPECT_EQ(load.Problems[1].rfind("record 3: ", 0), 0u) << load.Problems[1];
    EXPECT_EQ(load.Problems[2], "record 4 (byte " + std::to_string(carol) +
                                    "): damaged, or not made with this installation's key (check does not match)");
    for (const std::string& line : load.Problems) EXPECT_EQ(line.find("pw-"), std::string::npos) << line;
    // The loaded records keep their credentials enciphered, as stored.
    EXPECT_EQ(load.Records[0].Win_UPW, alice.Win_UPW);
}

TEST_F(RegistrationFile, AlicesCredentialsMovedIntoBobsRecordLogNobodyOnAsAlice)
{
    const S_IRIS_Info alice = Registration("alice", "pw-a", 1), bob = Registration("bob", "pw-b", 2);
    ASSERT_TRUE(Registration_File::Save(DataPath(), {alice, bob}, kSelector, kCode));
    ASSERT_EQ(Ids(Load()), (std::vector<std::string>{"alice", "bob"}));

    // Someone who may write the file, but holds no secret, gives bob's record alice's enciphered id and
    // password, and recomputes all that can be recomputed without the secret.
    File file = Frames(Corvane::testsupport::ReadFileBytes(DataPath()));
    ASSERT_EQ(file.frames.size(), 2u);
    Frame& second = file.frames[1];
    S_IRIS_Info forged = *IRIS_Util::Convert_Bytes_To_Object<S_IRIS_Info>(second.payload, 0, second.payload.size());
    forged.Win_UID = alice.Win_UID;
    forged.Win_UPW = alice.Win_UPW;
    second.payload = *IRIS_Util::Convert_Object_To_Bytes(forged);
    second.check.clear();
    m_folder.Write("iris-brantor.dat", Join(file));

    S_Registration_Load load = Load();
    EXPECT_EQ(Ids(load), (std::vector<std::string>{"alice"})) << "bob's record is refused";
    ASSERT_EQ(load.Problems.size(), 1u);
    EXPECT_NE(load.Problems[0].find("not made with this installation's key"), std::string::npos) << load.Problems[0];

    // Bob's eye then matches nothing: no registration reports alice for it.
    CFakeVextor3Engine fake;
    fake.SetCompare([](const Corvane::testsupport::FakeCompareCall& call, double* score) {
        *score = 0.05;
        return call.ticket.at(0) == 2 ? 0 : static_cast<int>(VEXTOR3_E_NO_MATCH);  // bob's eye
    });
    ICAM_INF inf(nullptr, nullptr, nullptr, CFakeVextor3Engine::Api());
    for (S_IRIS_Info& record : load.Records) {
        EXPECT_FALSE(inf.compareIrisInfo(&record, ByteArray(7536, 0x6D))) << *record.Usr_ID;
    }

    // Even a record made with the record key (the check passes) does not carry alice's credentials for
    // bob: her enciphered id is not his, and her password deciphers only beside her id.
    ASSERT_TRUE(Registration_File::Save(DataPath(), {alice, forged}, kSelector, kCode));
    load = Load();
    EXPECT_EQ(Ids(load), (std::vector<std::string>{"alice"}));
    ASSERT_EQ(load.Problems.size(), 1u);
    EXPECT_EQ(load.Problems[0], "record 2: credentials of another registration (the enciphered id is not the record's own)");
    forged.Win_UID = bob.Win_UID;
    ASSERT_TRUE(Registration_File::Save(DataPath(), {alice, forged}, kSelector, kCode));
    load = Load();
    EXPECT_EQ(Ids(load), (std::vector<std::string>{"alice"}));
    ASSERT_EQ(load.Problems.size(), 1u);
    EXPECT_EQ(load.Problems[0].rfind("record 2: credentials do not decipher: ", 0), 0u) << load.Problems[0];
}

// A record without an id of its own (Usr_ID null) that carries enciphered credentials carries someone else's:
// alice's, or an enciphered empty id. Made with the record key (the record's check passes), it is still refused.
TEST_F(RegistrationFile, ARecordWithoutAnIdOfItsOwnCarriesNobodysCredentials)
{
    const S_IRIS_Info alice = Registration("alice", "pw-a", 1);
    S_IRIS_Info alicesWithoutId = alice;
    alicesWithoutId.Usr_ID.reset();
    S_IRIS_Info emptyWithoutId = Registration("", "pw-e", 2);
    emptyWithoutId.Usr_ID.reset();
    ASSERT_TRUE(emptyWithoutId.Win_UID && !emptyWithoutId.Win_UID->empty()) << "an enciphered empty id";
    ASSERT_TRUE(Registration_File::Save(DataPath(), {alicesWithoutId, emptyWithoutId, alice}, kSelector, kCode));

    const S_Registration_Load load = Load();
    EXPECT_EQ(Ids(load), std::vector<std::string>{"alice"});
    const std::string another = "credentials of another registration (the enciphered id is not the record's own)";
    EXPECT_EQ(load.Problems, (std::vector<std::string>{"record 1: " + another, "record 2: " + another}));
}

TEST_F(RegistrationFile, AFileThatCannotBeTrustedOrCheckedLoadsNothing)
{
    ASSERT_TRUE(Registration_File::Save(DataPath(), {Registration("alice", "pw-a", 1)}, kSelector, kCode));
    struct stat saved {};
    ASSERT_EQ(::stat(DataPath().c_str(), &saved), 0);
    EXPECT_EQ(saved.st_mode & 0777, 0600u);
    EXPECT_EQ(Ids(Load()), (std::vector<std::string>{"alice"}));

    ASSERT_EQ(::chmod(DataPath().c_str(), 0664), 0);
    S_Registration_Load load = Load();
    EXPECT_TRUE(load.Records.empty());
    EXPECT_FALSE(load.Missing);
    EXPECT_EQ(load.Problems, std::vector<std::string>{"writable by group or others (mode 0664)"});
    ASSERT_EQ(::chmod(DataPath().c_str(), 0600), 0);

    // Without the installation's secret nothing can be checked: a file loads nothing, no file is no list.
    IRIS_Util::Set_Seed_File_Path(m_folder.File("missing.key"));
    load = Load();
    EXPECT_TRUE(load.Records.empty());
    ASSERT_EQ(load.Problems.size(), 1u);
    EXPECT_EQ(load.Problems[0].rfind("no text key: ", 0), 0u) << load.Problems[0];
    std::string reason;
    EXPECT_FALSE(Registration_File::Save(DataPath(), {}, kSelector, kCode, &reason));
    EXPECT_EQ(reason.rfind("no text key: ", 0), 0u) << reason;
    ASSERT_EQ(::unlink(DataPath().c_str()), 0);
    load = Load();
    EXPECT_TRUE(load.Missing);
    EXPECT_TRUE(load.Complete());
}

// Only "no such file" for both the secret and the data file means that nothing is registered yet; a secret,
// a data file or a state folder that cannot be looked at is a load problem with its reason, whatever else is
// there. (A folder the user may not read is tried as a program run by nobody; here, paths through a file.)
TEST_F(RegistrationFile, OnlyAMissingSecretAndFileMeanNoRegistrations)
{
    const std::string notAFolder = m_folder.Write("not-a-folder", "x");
    const struct {
        const char* what;
        std::string key;   // the secret's path
        std::string data;  // the data file's path
        bool dataSaved;    // a data file is there
        std::string problem;  // "": Missing
    } rows[] = {
        {"neither is there", m_folder.File("missing.key"), DataPath(), false, ""},
        {"registrations without their secret", m_folder.File("missing.key"), DataPath(), true,
         "no text key: " + m_folder.File("missing.key") + ": missing"},
        {"a secret that cannot be looked at", notAFolder + "/iris-brantor.key", DataPath(), false,
         "no text key: " + notAFolder + "/iris-brantor.key: cannot open: Not a directory"},
        {"a data file that cannot be looked at", m_folder.File("missing.key"), notAFolder + "/iris-brantor.dat", false,
         "cannot be looked at: Not a directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        UseSecret(m_folder.File("iris-brantor.key"));
        if (row.dataSaved)
            ASSERT_TRUE(Registration_File::Save(DataPath(), {Registration("alice", "pw-a", 1)}, kSelector, kCode));
        else
            std::filesystem::remove(DataPath());
        IRIS_Util::Set_Seed_File_Path(row.key);
        const S_Registration_Load load = Registration_File::Load(row.data, kSelector, kCode);
        EXPECT_TRUE(load.Records.empty());
        EXPECT_EQ(load.Missing, row.problem.empty());
        EXPECT_EQ(load.Problems, row.problem.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.problem});
    }
}

TEST_F(RegistrationFile, ASavedListLoadsAsItWasAndAnEmptyOneLeavesNoFile)
{
    EXPECT_TRUE(Load().Missing);
    const std::vector<S_IRIS_Info> list = {Registration("alice", "pw-a", 1), Registration("bob", "pw 한글", 2)};
    std::string reason;
    ASSERT_TRUE(Registration_File::Save(DataPath(), list, kSelector, kCode, &reason)) << reason;
    const S_Registration_Load load = Load();
    ASSERT_TRUE(load.Complete());
    EXPECT_EQ(load.Before_First_Problem, 2u);
    ASSERT_EQ(Ids(load), (std::vector<std::string>{"alice", "bob"}));
    EXPECT_EQ(Registration_File::Decrypt(load.Records[1].Win_UID, load.Records[1].Win_UPW, Key()).Password,
              std::string("pw 한글"));
    EXPECT_EQ(load.Records[1].L_Tckt, ByteArray(304, 2));

    ASSERT_TRUE(Registration_File::Save(DataPath(), {}, kSelector, kCode));
    EXPECT_TRUE(Load().Missing);
}

}  // namespace RegistrationFileTests
