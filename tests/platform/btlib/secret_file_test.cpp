/*
 * Checks CreateSecretFile and ReadSecretFile on files in a TempFolder. Creation writes 64
 * characters and a newline into a new regular file with mode 0600 owned by the caller, and it
 * never touches a path that already exists, whether file or link. Reading accepts only an
 * owner-only regular file that holds exactly 64 hexadecimal digits and an optional line ending.
 * Every refusal gives a fixed reason that contains no part of the secret. A loaded secret lands in
 * KeyText memory that is left out of core dumps.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/btlib/secret_file.h"
#include "testsupport/core_dump_flags.h"
#include "testsupport/temp_folder.h"

using Corvane::testsupport::TempFolder;
using Platform::Btlib::CreateSecretFile;
using Platform::Btlib::ReadSecretFile;
using Platform::Btlib::SecretCreateStatus;
using Platform::Btlib::SecretFileStatus;

namespace {

// The digits mix lower and upper case so that both are accepted; their first eight characters are
// searched for in every reason.
const std::string kDigits = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    // Copying the whole stream buffer keeps every byte, line endings included.
    all << in.rdbuf();
    return all.str();
}

std::string WriteWithMode(const TempFolder& folder, const std::string& name, const std::string& content, mode_t mode)
{
    const std::string path = folder.Write(name, content);
    // chmod sets the exact mode, whatever umask applied when the file was written.
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
}

}  // namespace

TEST(SecretFile, CreatesARandomOwnerOnlySecretOnceAndNeverReplacesIt)
{
    TempFolder folder;
    const std::string path = folder.File("iris-brantor.key");
    std::string reason;
    ASSERT_EQ(CreateSecretFile(path, &reason), SecretCreateStatus::Created) << reason;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Only the permission bits are compared: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    const std::string content = Slurp(path);
    // 64 characters plus the trailing newline makes 65.
    ASSERT_EQ(content.size(), 65u);
    EXPECT_EQ(content.back(), '\n');

    Platform::KeyText secret;
    ASSERT_EQ(ReadSecretFile(path, secret, &reason), SecretFileStatus::Loaded) << reason;
    EXPECT_EQ(std::string(secret.data(), secret.size()), content.substr(0, 64));
    // The check is made on the buffer the secret was read into, so ReadSecretFile must fill key
    // memory, not an ordinary string.
    EXPECT_TRUE(Corvane::testsupport::LeftOutOfCoreDumps(secret.data())) << "read into key memory";

    // A second call reports Exists and the content stays the same, so running creation again
    // cannot overwrite a secret.
    EXPECT_EQ(CreateSecretFile(path, &reason), SecretCreateStatus::Exists);
    EXPECT_EQ(Slurp(path), content);

    const std::string other = folder.File("second.key");
    ASSERT_EQ(CreateSecretFile(other), SecretCreateStatus::Created);
    // A second key with different content shows that each creation draws new digits.
    EXPECT_NE(Slurp(other), content) << "every installation gets its own secret";

    // No temporary file is left behind.
    std::size_t entries = 0;
    // Only the two created keys may remain; any other regular file left by creation would raise
    // the count.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) entries += entry.is_regular_file();
    EXPECT_EQ(entries, 2u);
}

TEST(SecretFile, CreationLeavesAnythingAlreadyThereAlone)
{
    TempFolder folder;
    const std::string dangling = folder.File("dangling.key");
    // The link points at a file that does not exist, so following it during creation would make
    // target.key appear.
    ASSERT_EQ(::symlink(folder.File("target.key").c_str(), dangling.c_str()), 0);
    EXPECT_EQ(CreateSecretFile(dangling), SecretCreateStatus::Exists);
    EXPECT_FALSE(std::filesystem::exists(folder.File("target.key"))) << "the link was not followed";

    // Even a file that ReadSecretFile would refuse is kept exactly as it is.
    const std::string weak = WriteWithMode(folder, "weak.key", "short\n", 0644);
    EXPECT_EQ(CreateSecretFile(weak), SecretCreateStatus::Exists);
    EXPECT_EQ(Slurp(weak), "short\n");

    std::string reason;
    // A missing parent folder is not created; creation fails and gives a reason.
    EXPECT_EQ(CreateSecretFile(folder.File("missing-folder/x.key"), &reason), SecretCreateStatus::Failed);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(CreateSecretFile("", &reason), SecretCreateStatus::Failed);
}

TEST(SecretFile, UsesOnlyCompleteOwnerOnlyFilesAndSaysWhyNot)
{
    TempFolder folder;
    const std::string good = WriteWithMode(folder, "good.key", kDigits + "\n", 0600);
    const std::string fifo = folder.File("fifo.key");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = folder.File("link.key");
    ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
    const std::string dangling = folder.File("dangling.key");
    ASSERT_EQ(::symlink(folder.File("nowhere").c_str(), dangling.c_str()), 0);

    const std::string invalid = "incomplete or invalid (must hold 64 hexadecimal digits)";
    struct Row {
        std::string path;
        SecretFileStatus status;
        std::string reason;
    };
    // The rows accept an optional \n or \r\n after the 64 digits, with mode 0600 or 0400. Any
    // group or other bit, even write-only as in 0620, is enough to refuse the file, as is any
    // change to the content.
    const Row rows[] = {
        {good, SecretFileStatus::Loaded, ""},
        {WriteWithMode(folder, "bare.key", kDigits, 0400), SecretFileStatus::Loaded, ""},
        {WriteWithMode(folder, "crlf.key", kDigits + "\r\n", 0600), SecretFileStatus::Loaded, ""},
        {folder.File("absent.key"), SecretFileStatus::Missing, "missing"},
        {WriteWithMode(folder, "group.key", kDigits, 0640), SecretFileStatus::Refused,
         "open to group or others (mode 0640; must be owner-only, e.g. 0600)"},
        {WriteWithMode(folder, "world.key", kDigits, 0604), SecretFileStatus::Refused,
         "open to group or others (mode 0604; must be owner-only, e.g. 0600)"},
        {WriteWithMode(folder, "groupwrite.key", kDigits, 0620), SecretFileStatus::Refused,
         "open to group or others (mode 0620; must be owner-only, e.g. 0600)"},
        {WriteWithMode(folder, "short.key", kDigits.substr(0, 63), 0600), SecretFileStatus::Refused, invalid},
        {WriteWithMode(folder, "long.key", kDigits + "0", 0600), SecretFileStatus::Refused, invalid},
        {WriteWithMode(folder, "nothex.key", "g" + kDigits.substr(1), 0600), SecretFileStatus::Refused, invalid},
        {WriteWithMode(folder, "twolines.key", kDigits + "\n\n", 0600), SecretFileStatus::Refused, invalid},
        {WriteWithMode(folder, "spaced.key", " " + kDigits, 0600), SecretFileStatus::Refused, invalid},
        {WriteWithMode(folder, "empty.key", "", 0600), SecretFileStatus::Refused, invalid},
        {WriteWithMode(folder, "huge.key", std::string(5000, 'a'), 0600), SecretFileStatus::Refused,
         "larger than 4096 bytes"},
        {fifo, SecretFileStatus::Refused, "not a regular file"},
        {folder.Path().string(), SecretFileStatus::Refused, "is a folder"},
        {link, SecretFileStatus::Refused, "is a symbolic link"},
        {dangling, SecretFileStatus::Refused, "is a symbolic link"},
    };
    // secret starts as "stale", so the empty check on failure shows that the reader clears the
    // output instead of leaving old content.
    for (const Row& row : rows) {
        Platform::KeyText secret = "stale";
        std::string reason;
        EXPECT_EQ(ReadSecretFile(row.path, secret, &reason), row.status) << row.path;
        EXPECT_EQ(reason, row.reason) << row.path;
        if (row.status == SecretFileStatus::Loaded) {
            EXPECT_EQ(std::string(secret.data(), secret.size()), kDigits) << row.path;
        } else {
            EXPECT_TRUE(secret.empty()) << row.path;
        }
        // Searching each reason for the first digits of the content checks that no part of the
        // secret is echoed back.
        EXPECT_EQ(reason.find(kDigits.substr(0, 8)), std::string::npos) << "no secret in a reason";
    }
}

TEST(SecretFile, RefusesAFileOfAnotherUser)
{
    // Only root may give a file to another user, so the test skips otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    TempFolder folder;
    const std::string path = WriteWithMode(folder, "foreign.key", kDigits, 0600);
    // Any owner other than the caller must be refused, and the reason reports that owner's uid.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    Platform::KeyText secret;
    std::string reason;
    EXPECT_EQ(ReadSecretFile(path, secret, &reason), SecretFileStatus::Refused);
    EXPECT_EQ(reason, "owned by another user (uid 65534)");
}
