// The state folder: the one line of state-folder.cfg that names it, the trust it needs, and its making.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/os/state_folder.h"
#include "testsupport/temp_folder.h"

namespace fs = std::filesystem;
using Corvane::testsupport::TempFolder;

namespace {

// Writes `text` to `path` with exactly `mode`.
void WriteWithMode(const std::string& path, const std::string& text, mode_t mode)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

mode_t ModeOf(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

}  // namespace

TEST(StateFolder, TheFileNamesOneFolderAbsoluteOrBesideItself)
{
    TempFolder folder("state-folder");
    const std::string dir = folder.Path().string(), file = folder.File("state-folder.cfg");
    const struct {
        const char* what;
        std::string text;
        mode_t mode;
        std::string folder;  // expected; empty: refused
        std::string reason;  // the refusal, after the file's path
    } rows[] = {
        {"absolute", "state = /var/lib/iris-logon\n", 0644, "/var/lib/iris-logon", ""},
        {"with comments, blanks and a trailing slash", "# ours\n\n  state = /srv/iris/ \n", 0644, "/srv/iris", ""},
        {"the file's own folder", "state = .\n", 0644, dir, ""},
        {"relative to the file's folder", "state = state/../here\n", 0600, dir + "/here", ""},
        {"no state line", "# nothing\n", 0644, "", ": no line \"state = PATH\""},
        {"another name", "folder = /srv\n", 0644, "", ": line 1 is not the one \"state = PATH\""},
        {"twice", "state = /a\nstate = /b\n", 0644, "", ": line 2 is not the one \"state = PATH\""},
        {"an empty path", "state =\n", 0644, "", ": line 1 is not the one \"state = PATH\""},
        {"writable by the group", "state = /srv\n", 0664, "", ": writable by group or others (mode 0664)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        WriteWithMode(file, row.text, row.mode);
        std::string reason;
        EXPECT_EQ(Platform::StateFolderNamedIn(dir, &reason), row.folder);
        EXPECT_EQ(reason, row.folder.empty() ? file + row.reason : "");
    }

    // A link is not followed, and a missing file names what it would have named.
    fs::remove(file);
    std::string reason;
    EXPECT_EQ(Platform::StateFolderNamedIn(dir, &reason), "");
    EXPECT_EQ(reason, file + ": missing (it names the installation's state folder)");
    WriteWithMode(folder.File("elsewhere.cfg"), "state = /srv\n", 0644);
    fs::create_symlink(folder.File("elsewhere.cfg"), file);
    EXPECT_EQ(Platform::StateFolderNamedIn(dir, &reason), "");
    EXPECT_NE(reason.find("symbolic link"), std::string::npos) << reason;

    // What is no small regular file is refused without being waited on or read whole.
    const struct {
        const char* what;
        std::function<void()> make;
        const char* reason;
    } hostile[] = {
        {"a FIFO nobody writes", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }, "not a regular file"},
        {"a folder", [&] { fs::create_directory(file); }, "is a folder"},
        {"larger than a settings file may be",
         [&] { WriteWithMode(file, "state = /srv\n" + std::string(5000, '#') + "\n", 0644); }, "larger than 4096 bytes"},
    };
    for (const auto& row : hostile) {
        SCOPED_TRACE(row.what);
        fs::remove_all(file);
        row.make();
        EXPECT_EQ(Platform::StateFolderNamedIn(dir, &reason), "");
        EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << "one line";
    }
}

TEST(StateFolder, IsMadePrivateUnderFoldersOthersCanReadWhateverTheUmask)
{
    TempFolder folder("state-folder");
    const std::string state = folder.File("var/lib/iris-logon");
    const mode_t before = ::umask(0);
    std::string reason;
    const bool made = Platform::MakeStateFolder(state, &reason);
    ::umask(before);
    ASSERT_TRUE(made) << reason;
    EXPECT_EQ(ModeOf(state), 0700u);
    EXPECT_EQ(ModeOf(folder.File("var/lib")), 0755u);
    EXPECT_EQ(ModeOf(folder.File("var")), 0755u);

    // Made again: left as it is, also a folder readable by others that its owner made so.
    ASSERT_EQ(::chmod(state.c_str(), 0750), 0);
    EXPECT_TRUE(Platform::MakeStateFolder(state, &reason)) << reason;
    EXPECT_EQ(ModeOf(state), 0750u);
    EXPECT_EQ(Platform::StateFolderProblem(state), "");
}

TEST(StateFolder, AFolderOthersCanChangeOrAFileInTheWayIsRefused)
{
    TempFolder folder("state-folder");
    const std::string shared = folder.File("shared");
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    const std::string blocked = folder.File("a-file");
    WriteWithMode(blocked, "", 0600);
    const struct {
        const char* what;
        std::string state;
        std::string problem;  // the start of the refusal
    } rows[] = {
        {"the folder itself", shared, shared + ": writable by group or others (mode 0777)"},
        {"a folder above one not made yet", shared + "/iris",
         shared + ": writable by group or others without the sticky bit (mode 0777)"},
        {"a file with its name", blocked, blocked + ": the state folder is not a folder"},
        {"not absolute", "var/lib/iris-logon", "the state folder \"var/lib/iris-logon\" is not an absolute path"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Platform::StateFolderProblem(row.state).rfind(row.problem, 0), 0u) << Platform::StateFolderProblem(row.state);
        std::string reason;
        EXPECT_FALSE(Platform::MakeStateFolder(row.state, &reason));
        EXPECT_EQ(reason.rfind(row.problem, 0), 0u) << reason;
    }
    EXPECT_FALSE(fs::exists(shared + "/iris")) << "nothing made under a folder others can change";
}

// A folder that group or others can write, sticky or not (as /tmp), may lie above the state folder, but the
// state folder is never made directly in it: someone else could make that name first. Not made yet, it holds
// nothing, so the programs that only read it may run; made there by its owner, it is used.
TEST(StateFolder, IsNeverMadeDirectlyInAFolderOthersCanWriteEvenWithTheStickyBit)
{
    TempFolder folder("state-folder");
    const std::string sticky = folder.File("sticky");
    fs::create_directory(sticky);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const struct {
        const char* what;
        std::string state;
        std::string made;  // the folder refused
    } rows[] = {
        {"the state folder directly in it", sticky + "/iris", sticky + "/iris"},
        {"a folder above the state folder directly in it", sticky + "/var/iris", sticky + "/var"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Platform::StateFolderProblem(row.state), "") << "nothing is there to be distrusted";
        std::string reason;
        EXPECT_FALSE(Platform::MakeStateFolder(row.state, &reason));
        EXPECT_EQ(reason, row.made + ": would lie directly in " + sticky +
                              ", writable by group or others (mode 1777): another user could make it first");
        EXPECT_FALSE(fs::exists(row.made));
    }

    const std::string own = sticky + "/own";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    EXPECT_EQ(Platform::StateFolderProblem(own), "");
    std::string reason;
    EXPECT_TRUE(Platform::MakeStateFolder(own, &reason)) << reason;
    EXPECT_TRUE(Platform::MakeStateFolder(own + "/deeper", &reason)) << "made in a folder only its owner writes: " << reason;
}
