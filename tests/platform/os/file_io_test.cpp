/*
 * Tests the Platform file helpers in a temporary folder. ReadRegularFile is checked with its byte
 * cap and refusal reasons, and CRegularFile::Open for telling a missing path from an unusable one.
 * WriteFileAtomically must replace a file whole and remove only its own earlier leftovers, and
 * CreateFileExclusively must never touch what exists. OwnerOnlyProblem is run on fabricated stat
 * data, and IsSameFile is checked too. After writes, folder entries are counted to show that no
 * temporary file was left behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/os/file_io.h"
#include "testsupport/failing_writes.h"
#include "testsupport/temp_folder.h"

using Corvane::testsupport::TempFolder;
using Platform::CRegularFile;
using Platform::FileOpenOptions;
using Platform::ReadRegularFile;
using Platform::WriteFileAtomically;

namespace {

// Number of entries in the folder (temporary files left behind would show here).
int EntryCount(const TempFolder& folder)
{
    // directory_iterator skips . and .., so only real entries are counted.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        (void)entry;
        ++entries;
    }
    return entries;
}

}  // namespace

TEST(ReadRegularFile, ReadsSmallFilesAndRefusesEverythingElseWithAReason)
{
    TempFolder folder;
    const std::string small = folder.Write("small", "abc");
    const std::string big = folder.Write("big", std::string(100, 'x'));
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = folder.File("link");
    ASSERT_EQ(::symlink(small.c_str(), link.c_str()), 0);
    const std::string dangling = folder.File("dangling");
    ASSERT_EQ(::symlink(folder.File("nowhere").c_str(), dangling.c_str()), 0);

    struct Row {
        std::string path;
        std::size_t cap;
        bool refuseLinks;
        bool ok;
        std::string reason;
    };
    // The cap is inclusive: three bytes pass a cap of 3 and fail a cap of 2. A FIFO and /dev/zero
    // are refused as not regular, the FIFO without the open waiting for a writer. A link is
    // followed unless refuseSymlink is set. A dangling link is then reported as a link, and
    // otherwise as a missing file.
    const Row rows[] = {
        {small, 3, false, true, ""},
        {small, 2, false, false, "larger than 2 bytes"},
        {big, 1000, false, true, ""},
        {fifo, 1000, false, false, "not a regular file"},  // must not block
        {"/dev/zero", 1000, false, false, "not a regular file"},
        {folder.Path().string(), 1000, false, false, "is a folder"},
        {folder.File("missing"), 1000, false, false, "no such file"},
        {link, 1000, false, true, ""},
        {link, 1000, true, false, "is a symbolic link"},
        {dangling, 1000, true, false, "is a symbolic link"},
        {dangling, 1000, false, false, "no such file"},
        {"", 1000, false, false, "no file name"},
    };
    for (const Row& row : rows) {
        // Starting from stale shows that a failed read empties the output.
        std::string out = "stale";
        std::string reason;
        FileOpenOptions options;
        options.refuseSymlink = row.refuseLinks;
        EXPECT_EQ(ReadRegularFile(row.path, row.cap, out, &reason, options), row.ok) << row.path;
        EXPECT_EQ(reason, row.reason) << row.path;
        if (!row.ok) {
            EXPECT_TRUE(out.empty()) << row.path;
        }
    }
    std::string out;
    ASSERT_TRUE(ReadRegularFile(small, 3, out));
    EXPECT_EQ(out, "abc");
}

TEST(ReadRegularFile, TellsAMissingFileFromAnUnusableOne)
{
    TempFolder folder;
    CRegularFile file;
    bool missing = false;
    // missing is set only when nothing at all is at the path, and the same CRegularFile is reused
    // for each Open.
    EXPECT_FALSE(file.Open(folder.File("absent"), {}, nullptr, &missing));
    EXPECT_TRUE(missing);
    const std::string dangling = folder.File("dangling");
    ASSERT_EQ(::symlink(folder.File("nowhere").c_str(), dangling.c_str()), 0);
    FileOpenOptions noLinks;
    noLinks.refuseSymlink = true;
    EXPECT_FALSE(file.Open(dangling, noLinks, nullptr, &missing));
    EXPECT_FALSE(missing);  // the link itself is there
    EXPECT_FALSE(file.Open(folder.Path().string(), {}, nullptr, &missing));
    EXPECT_FALSE(missing);
}

TEST(WriteFileAtomically, ReplacesTheFileWholeWithTheGivenPermissions)
{
    TempFolder folder;
    const std::string target = folder.Write("data", "old contents");
    // The requested permissions apply although the old file existed, and the temporary used for
    // the write is gone.
    ASSERT_TRUE(WriteFileAtomically(target, "new", 3, 0600));
    std::string out;
    ASSERT_TRUE(ReadRegularFile(target, 100, out));
    EXPECT_EQ(out, "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the target is left in the folder.
    EXPECT_EQ(EntryCount(folder), 1);
    // An empty write makes an empty file.
    ASSERT_TRUE(WriteFileAtomically(folder.File("empty"), nullptr, 0, 0644));
    ASSERT_TRUE(ReadRegularFile(folder.File("empty"), 100, out));
    EXPECT_TRUE(out.empty());
}

TEST(WriteFileAtomically, FailsWithoutTouchingTheOldFileOrLeavingAnything)
{
    TempFolder folder;
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string reason;
    EXPECT_FALSE(WriteFileAtomically(fifo, "x", 1, 0600, &reason));  // must not block either
    EXPECT_EQ(reason, "not a regular file");
    EXPECT_FALSE(WriteFileAtomically(folder.Path().string(), "x", 1, 0600, &reason));
    EXPECT_EQ(reason, "is a folder");
    // A missing parent folder fails because the temporary file cannot be created there.
    EXPECT_FALSE(WriteFileAtomically(folder.File("missing-folder/file"), "x", 1, 0600, &reason));
    EXPECT_NE(reason.find("cannot create a file in"), std::string::npos) << reason;

    if (::geteuid() != 0) {  // root writes into read-only folders
        const std::string target = folder.Write("kept", "old");
        // The folder is made read-only so no temporary file can be made beside the target, then
        // made writable again so the old contents can be checked.
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0500), 0);
        EXPECT_FALSE(WriteFileAtomically(target, "new", 3, 0600, &reason));
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0700), 0);
        std::string out;
        ASSERT_TRUE(ReadRegularFile(target, 100, out));
        EXPECT_EQ(out, "old");
    }
    EXPECT_LE(EntryCount(folder), 2);  // the FIFO and, when run as a user, the kept file
}

TEST(CreateFileExclusively, CreatesOnlyWhereNothingIsAndNeverFollowsALink)
{
    TempFolder folder;
    const std::string made = folder.File("made");
    std::string reason;
    bool existed = true;
    // existed starts true to show that a successful call sets it false.
    ASSERT_TRUE(Platform::CreateFileExclusively(made, "fresh", 5, 0600, &reason, &existed)) << reason;
    EXPECT_FALSE(existed);
    std::string out;
    ASSERT_TRUE(ReadRegularFile(made, 100, out));
    EXPECT_EQ(out, "fresh");
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 1u) << "the temporary name is gone";

    // Whatever is already there stays as it was: a file, a link to a file, a dangling link, a FIFO.
    const std::string target = folder.Write("target", "kept");
    const std::string link = folder.File("link");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string dangling = folder.File("dangling");
    ASSERT_EQ(::symlink(folder.File("would-be-made").c_str(), dangling.c_str()), 0);
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each existing path, dangling link included, is refused as already there. The link is not
    // followed, so would-be-made is never created.
    for (const std::string& path : {made, link, dangling, fifo}) {
        existed = false;
        EXPECT_FALSE(Platform::CreateFileExclusively(path, "new", 3, 0600, &reason, &existed)) << path;
        EXPECT_TRUE(existed) << path;
        EXPECT_EQ(reason, "already exists") << path;
    }
    ASSERT_TRUE(ReadRegularFile(made, 100, out));
    EXPECT_EQ(out, "fresh");
    ASSERT_TRUE(ReadRegularFile(target, 100, out));
    EXPECT_EQ(out, "kept");
    EXPECT_FALSE(std::filesystem::exists(folder.File("would-be-made")));

    existed = true;
    // existed must end false here, since the failure is in the folder and not an existing file.
    EXPECT_FALSE(Platform::CreateFileExclusively(folder.File("missing-folder/file"), "x", 1, 0600, &reason, &existed));
    EXPECT_FALSE(existed);
    EXPECT_NE(reason.find("cannot create a file in"), std::string::npos) << reason;
    // The five entries are made, target, link, dangling and fifo.
    EXPECT_EQ(EntryCount(folder), 5) << "no temporary file left";
}

TEST(WriteFileAtomically, RemovesOnlyTheLeftoversOfItsOwnEarlierWrites)
{
    // What a write to "data" killed between naming its new file and renaming it would leave, beside
    // look-alikes that are not ours to remove.
    TempFolder folder;
    const std::string target = folder.Write("data", "old");
    // A leftover name is a dot, the target's name, .tmp- and exactly six characters. a1B2c3 and
    // XXXXXX qualify. Five or seven characters, another target's name, no leading dot, or no
    // target name do not.
    const std::string ours[] = {folder.Write(".data.tmp-a1B2c3", "copy"), folder.Write(".data.tmp-XXXXXX", "copy")};
    const std::string kept[] = {
        folder.Write(".data.tmp-a1B2c", "short"),      // not our length
        folder.Write(".data.tmp-a1B2c3d", "long"),
        folder.Write(".other.tmp-a1B2c3", "another file's"),
        folder.Write("data.tmp-a1B2c3", "no dot"),
        folder.Write(".tmp-a1B2c3", "no target name"),
    };
    // Links and folders with a matching name are kept, and so is a file owned by another user.
    const std::string link = folder.File(".data.tmp-link00");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string subfolder = folder.File(".data.tmp-fold00");
    ASSERT_EQ(::mkdir(subfolder.c_str(), 0700), 0);
    const std::string foreign = folder.Write(".data.tmp-other0", "another user's");
    // When chown fails, the file is still this user's, matches the pattern and is removed, so
    // whether it survives must equal canChown.
    const bool canChown = ::chown(foreign.c_str(), 65534, 65534) == 0;

    ASSERT_TRUE(WriteFileAtomically(target, "new", 3, 0600));
    for (const std::string& path : ours) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    for (const std::string& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_directory(subfolder));
    EXPECT_EQ(std::filesystem::exists(foreign), canChown) << "another user's file stays";
    std::string out;
    ASSERT_TRUE(ReadRegularFile(target, 100, out));
    EXPECT_EQ(out, "new");

    folder.Write(".data.tmp-zzzzzz", "copy");
    // The call returns how many leftovers it removed: one for the fresh file, then none, and none
    // for a folder that does not exist.
    EXPECT_EQ(Platform::RemoveLeftoverTemporaryFiles(target), 1);
    EXPECT_EQ(Platform::RemoveLeftoverTemporaryFiles(target), 0);
    EXPECT_EQ(Platform::RemoveLeftoverTemporaryFiles(folder.File("missing-folder/data")), 0);
}

TEST(CreateFileExclusively, WritesNothingWhereAFileIsAlready)
{
    // With every write failing (a full disk), a path that exists is still reported as existing, not as a
    // failed write: nothing is written before the path has been looked at.
    TempFolder folder;
    const std::string present = folder.Write("present", "kept");
    const std::string absent = folder.File("absent");
    // The lambda's result is the exit status. It adds 1 when the existing path is not refused as
    // existing, and 2 when the absent path does not fail as a write. So 0 means both held, and 3
    // means both failed.
    const int status = Corvane::testsupport::ExitStatusWithWritesFailing([&] {
        std::string reason;
        bool existed = false;
        const bool refusedAsExisting = !Platform::CreateFileExclusively(present, "new", 3, 0600, &reason, &existed) &&
                                       existed && reason == "already exists";
        const bool failedToWrite = !Platform::CreateFileExclusively(absent, "new", 3, 0600, &reason, &existed) &&
                                   !existed && reason.find("write failed") != std::string::npos;
        return (refusedAsExisting ? 0 : 1) | (failedToWrite ? 0 : 2);
    });
    EXPECT_EQ(status, 0);
    // The failed create leaves neither the target nor a temporary file behind.
    EXPECT_FALSE(std::filesystem::exists(absent));
    EXPECT_EQ(EntryCount(folder), 1) << "no temporary file left";
}

TEST(OwnerOnlyProblem, OnlyThisUserOrRootAndNoGroupOrOthers)
{
    const uid_t self = ::geteuid();
    // other only needs to differ from this user's id.
    const uid_t other = self == 65534 ? 65533 : 65534;
    const struct {
        uid_t owner;
        mode_t mode;
        std::string problem;
    } rows[] = {
        {self, S_IFREG | 0600, ""},
        {self, S_IFREG | 0400, ""},
        {0, S_IFREG | 0600, ""},
        {self, S_IFREG | 0640, "open to group or others (mode 0640; must be owner-only, e.g. 0600)"},
        {self, S_IFREG | 0602, "open to group or others (mode 0602; must be owner-only, e.g. 0600)"},
        {self, S_IFREG | 04701, "open to group or others (mode 4701; must be owner-only, e.g. 0600)"},
        {other, S_IFREG | 0600, "owned by another user (uid " + std::to_string(other) + ")"},
    };
    // Owner-only modes, read-only included, and files owned by root pass, while any group or other
    // bit fails. The mode is reported as four octal digits of the permission and special bits,
    // such as 0640 or 4701.
    for (const auto& row : rows) {
        struct stat status {};
        status.st_uid = row.owner;
        status.st_mode = row.mode;
        EXPECT_EQ(Platform::OwnerOnlyProblem(status), row.problem) << row.owner << " " << std::oct << row.mode;
    }
}

TEST(IsSameFile, ComparesFilesNotNames)
{
    TempFolder folder;
    const std::string a = folder.Write("a", "1");
    const std::string b = folder.Write("b", "1");
    // A path reaching a through /./ names the same file. Two files with equal contents do not, and
    // a missing path compares unequal.
    EXPECT_TRUE(Platform::IsSameFile(a, folder.Path().string() + "/./a"));
    EXPECT_FALSE(Platform::IsSameFile(a, b));
    EXPECT_FALSE(Platform::IsSameFile(a, folder.File("missing")));
}
