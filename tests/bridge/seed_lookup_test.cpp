/*
 * Tests how the bridge finds its seed file and turns the seed into an encryption key, through
 * IRIS_Util's settable seed path. The fixture points that path at a file in a temporary folder and
 * clears it again in TearDown, so fixture tests never touch the default file in the state folder;
 * an empty path brings the default back. Get_Seed returns nothing when it refuses, and puts the
 * reason in its optional text argument. Create_Seed_File writes a new secret only when no file is
 * there, so a refused file stays refused until someone replaces it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "bridge/iris_util.h"
#include "platform/btlib/aes_256.h"
#include "platform/os/module.h"
#include "platform/os/state_folder.h"
#include "testsupport/temp_folder.h"

using BT_Lib::IRIS::IRIS_Util;
using Corvane::testsupport::TempFolder;
using Platform::Btlib::AES_256;
using Platform::Btlib::SecretCreateStatus;

namespace {

const char* kName = "BTIRIS";
const int kCode = 170923;

// Points the seed lookup at a file of the test's own for the test's lifetime.
class SeedLookupWithOwnFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = m_folder.File("iris-brantor.key");
        // Every Get_Seed and Create_Seed_File call in these tests uses this path until TearDown
        // resets it.
        IRIS_Util::Set_Seed_File_Path(m_path);
    }
    // Resetting to the empty path restores the default lookup, so later tests see the state-folder
    // file again.
    void TearDown() override { IRIS_Util::Set_Seed_File_Path(""); }

    TempFolder m_folder;
    std::string m_path;
};

}  // namespace

TEST(SeedLookup, TheDefaultFileLiesInTheStateFolder)
{
    IRIS_Util::Set_Seed_File_Path("");
    // The one state-folder.cfg beside the program names (the programs refuse to start without one).
    const std::string named = Platform::StateFolderNamedIn(Platform::ProgramFolder());
    ASSERT_FALSE(named.empty());
    EXPECT_EQ(IRIS_Util::Seed_File_Path(), named + "/iris-brantor.key");
}

TEST_F(SeedLookupWithOwnFile, WithoutASecretFileThereIsNoSeedAndNoKey)
{
    std::string reason;
    EXPECT_FALSE(IRIS_Util::Get_Seed(kName, kCode, &reason));
    // No file has been written yet, so the lookup fails and the reason is the path followed by ":
    // missing".
    EXPECT_EQ(reason, m_path + ": missing");
}

TEST_F(SeedLookupWithOwnFile, TheCreatedSecretIsTheOnlySeedAndMakesAWorkingKey)
{
    std::string reason;
    ASSERT_EQ(IRIS_Util::Create_Seed_File(&reason), SecretCreateStatus::Created) << reason;
    const auto seeds = IRIS_Util::Get_Seed(kName, kCode, &reason);
    ASSERT_TRUE(seeds) << reason;
    ASSERT_EQ(seeds->Size(), 1u);
    // Exactly one seed comes back, 64 characters long, which is the length of 64 hexadecimal
    // digits that the refusal message below demands.
    EXPECT_EQ(seeds->Items()[0].size(), 64u);

    const AES_256::CKey key = AES_256::MakeKey(*seeds);
    const std::string sealed = AES_256::Encrypt("password", "alice", key);
    // Every later lookup (another window, another run) makes the same key.
    EXPECT_EQ(AES_256::Decrypt(sealed, "alice", AES_256::MakeKey(*IRIS_Util::Get_Seed(kName, kCode))), "password");
    // A second creation reports Exists and leaves the file as it was, so the key still decrypts
    // the earlier text.
    EXPECT_EQ(IRIS_Util::Create_Seed_File(), SecretCreateStatus::Exists);
    EXPECT_EQ(AES_256::Decrypt(sealed, "alice", AES_256::MakeKey(*IRIS_Util::Get_Seed(kName, kCode))), "password");
}

TEST_F(SeedLookupWithOwnFile, AnUnusableSecretFileIsRefusedWithItsReasonNeverReplaced)
{
    const std::string weak = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n";
    m_folder.Write("iris-brantor.key", weak);
    // The content holds 64 hexadecimal digits, so only mode 0644, which lets group and others read
    // the file, causes the refusal.
    ASSERT_EQ(::chmod(m_path.c_str(), 0644), 0);
    std::string reason;
    EXPECT_FALSE(IRIS_Util::Get_Seed(kName, kCode, &reason));
    EXPECT_EQ(reason, m_path + ": open to group or others (mode 0644; must be owner-only, e.g. 0600)");
    // Creation finds a file already there and does not overwrite it, even though that file is
    // refused.
    EXPECT_EQ(IRIS_Util::Create_Seed_File(), SecretCreateStatus::Exists);
    EXPECT_FALSE(IRIS_Util::Get_Seed(kName, kCode)) << "creation did not replace the refused file";

    m_folder.Write("iris-brantor.key", "short");
    // Mode 0600 is owner-only and passes, so this refusal comes from the content "short", which
    // does not hold 64 hexadecimal digits.
    ASSERT_EQ(::chmod(m_path.c_str(), 0600), 0);
    EXPECT_FALSE(IRIS_Util::Get_Seed(kName, kCode, &reason));
    EXPECT_EQ(reason, m_path + ": incomplete or invalid (must hold 64 hexadecimal digits)");
}
