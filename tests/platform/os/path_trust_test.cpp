/*
 * Tests path trust and the development settings file on temporary folders. Each row starts from a
 * freshly made TrustInstall or folder, changes one thing, and then expects either an empty result
 * (trusted or allowed) or a reason containing the given text. The ownership and permission cases
 * give files to another uid, so those tests skip when not run as root. The last test only drives
 * the in-process setting and needs no files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/os/development_settings.h"
#include "platform/os/path_trust.h"
#include "testsupport/temp_folder.h"

using Corvane::testsupport::TempFolder;

namespace {

// Another user's id: the files it owns are not ours to trust.
constexpr uid_t kOtherUser = 65534;

// A fatal ASSERT inside a void helper returns only from the helper, so the calling test continues
// after a failed chmod.
void Chmod(const std::string& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; }
// lchown changes a symbolic link itself, not its target, which the via test needs to make a link
// owned by another user. A gid of -1 leaves the group unchanged.
void Chown(const std::string& path, uid_t uid) { ASSERT_EQ(::lchown(path.c_str(), uid, static_cast<gid_t>(-1)), 0) << path; }

// An installation as the logon tile finds it: a folder below `top` holding the program, two libraries (one a
// link to the other) and camera.cfg, every entry as the install makes it.
struct TrustInstall {
    // Members initialise in declaration order, so top exists before folder and program are built
    // from its path.
    TempFolder top{"trust"};
    std::string folder = top.File("iris-logon");
    std::string program = folder + "/gatekin";

    TrustInstall()
    {
        EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
        // mkdir's mode is reduced by the umask, so chmod sets exactly 0755 whatever the umask is.
        Chmod(folder, 0755);
        for (const char* name : {"gatekin", "libtarsel.so.0.1.0", "camera.cfg"}) {
            const std::string path = folder + "/" + name;
            top.Write(std::string("iris-logon/") + name, "x");
            // camera.cfg is data at 0644; the program and the library are executable at 0755.
            Chmod(path, std::string(name) == "camera.cfg" ? 0644 : 0755);
        }
        // The relative target resolves inside the folder, so the link itself stays within the
        // installation.
        EXPECT_EQ(::symlink("libtarsel.so.0.1.0", (folder + "/libtarsel.so.0").c_str()), 0);
    }
    std::string In(const std::string& name) const { return folder + "/" + name; }
};

}  // namespace

TEST(PathTrust, AnInstallationIsTrustedOnlyWhenNobodyElseCanChangeWhatTheProgramLoads)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    struct Row {
        const char* what;
        std::function<void(TrustInstall&)> change;
        const char* reason;  // empty: trusted
    };
    // Row pairs show the rules, for example the folder above at 0777 is refused while 01777 is
    // trusted, and a missing camera.cfg is fine while a missing program is not.
    const Row rows[] = {
        {"as installed", [](TrustInstall&) {}, ""},
        {"folder open to its group", [](TrustInstall& i) { Chmod(i.folder, 0775); }, "iris-logon: writable by group or others (mode 0775)"},
        {"folder of another user", [](TrustInstall& i) { Chown(i.folder, kOtherUser); }, "owned by another user (uid 65534)"},
        {"folder above open without sticky bit", [](TrustInstall& i) { Chmod(i.top.Path().string(), 0777); },
         "writable by group or others without the sticky bit"},
        {"folder above open with sticky bit", [](TrustInstall& i) { Chmod(i.top.Path().string(), 01777); }, ""},
        {"program writable by others", [](TrustInstall& i) { Chmod(i.program, 0757); }, "gatekin: writable by group or others (mode 0757)"},
        {"program of another user", [](TrustInstall& i) { Chown(i.program, kOtherUser); }, "gatekin: owned by another user"},
        {"program a link", [](TrustInstall& i) {
             ::rename(i.program.c_str(), i.In("gatekin.real").c_str());
             // The program name now reaches the renamed file only through a link.
             EXPECT_EQ(::symlink("gatekin.real", i.program.c_str()), 0);
         }, "gatekin: is a symbolic link"},
        {"library of another user", [](TrustInstall& i) { Chown(i.In("libtarsel.so.0.1.0"), kOtherUser); },
         "libtarsel.so.0.1.0: owned by another user"},
        {"library link out of the folder", [](TrustInstall& i) {
             ::unlink(i.In("libtarsel.so.0").c_str());
             // The absolute target lies outside the installation, so the expected reason is about
             // leaving the folder.
             EXPECT_EQ(::symlink("/usr/lib/x86_64-linux-gnu/libc.so.6", i.In("libtarsel.so.0").c_str()), 0);
         }, "leads out of its folder"},
        {"library link that leads nowhere", [](TrustInstall& i) { ::unlink(i.In("libtarsel.so.0.1.0").c_str()); },
         "leads nowhere"},
        {"new library dropped in", [](TrustInstall& i) { i.top.Write("iris-logon/libevil.so", "x"); Chmod(i.In("libevil.so"), 0666); },
         "libevil.so: writable by group or others"},
        {"camera.cfg writable by others", [](TrustInstall& i) { Chmod(i.In("camera.cfg"), 0666); },
         "camera.cfg: writable by group or others"},
        {"camera.cfg a FIFO", [](TrustInstall& i) {
             ::unlink(i.In("camera.cfg").c_str());
             ::mkfifo(i.In("camera.cfg").c_str(), 0644);
         }, "camera.cfg: not a regular file"},
        {"no camera.cfg", [](TrustInstall& i) { ::unlink(i.In("camera.cfg").c_str()); }, ""},
        {"no program", [](TrustInstall& i) { ::unlink(i.program.c_str()); }, "gatekin: cannot be examined: No such file or directory"},
    };
    // Each row builds a new install, so changes never accumulate from one row to the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TrustInstall install;
        row.change(install);
        // Passing 0 trusts no owner besides root.
        const std::string problem = Platform::InstalledProgramProblem(install.program, 0);
        // An empty reason requires exactly ""; otherwise only a substring is required, so the
        // message may carry the path and mode around it.
        if (row.reason[0] == '\0')
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(row.reason), std::string::npos) << problem;
    }
}

TEST(PathTrust, TheOwnerNamedIsTrustedBesideRootAndLinksOnTheWayAreJudgedByTheirOwner)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    TrustInstall install;
    Chown(install.folder, kOtherUser);
    // The second argument names a uid trusted besides root: the same folder fails for 0 but passes
    // once 65534 is named.
    EXPECT_NE(Platform::FolderTrustProblem(install.folder, 0), "");
    EXPECT_EQ(Platform::FolderTrustProblem(install.folder, kOtherUser), "");

    TrustInstall linked;
    const std::string via = linked.top.File("via");
    // The link is made by root and points to a sibling, so the checks follow it and judge what it
    // leads to.
    ASSERT_EQ(::symlink("iris-logon", via.c_str()), 0);
    EXPECT_EQ(Platform::FolderTrustProblem(via, 0), "");
    EXPECT_EQ(Platform::InstalledProgramProblem(via + "/gatekin", 0), "");
    // The link itself now belongs to another user, while its target is unchanged.
    Chown(via, kOtherUser);
    EXPECT_NE(Platform::FolderTrustProblem(via, 0).find("via: symbolic link owned by another user"), std::string::npos);

    // A relative path is refused outright.
    EXPECT_NE(Platform::FolderTrustProblem("relative/folder", 0), "");
    // Even though it resolves to the same folder, a path through ".." is refused, and the reason
    // quotes "..".
    EXPECT_NE(Platform::FolderTrustProblem(linked.folder + "/../iris-logon", 0).find("\"..\""), std::string::npos);
}

TEST(DevelopmentSettings, OnlyATrustedFileThatSaysSoAllowsTheDevelopmentEnvironment)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    struct Row {
        const char* what;
        std::function<void(TempFolder&)> make;
        const char* reason;  // empty: allowed
    };
    // Writes the settings file and sets exactly 0644, so only the row's own later change decides
    // trust.
    auto write = [](TempFolder& f, const std::string& text) {
        f.Write(Platform::kDevelopmentSettingsFileName, text);
        Chmod(f.File(Platform::kDevelopmentSettingsFileName), 0644);
    };
    const Row rows[] = {
        {"the line", [&](TempFolder& f) { write(f, "# tests\n\nenvironment = on\n"); }, ""},
        {"no file", [](TempFolder&) {}, "development.cfg: missing"},
        {"another value", [&](TempFolder& f) { write(f, "environment = off\n"); }, "line 1 is not"},
        {"an unknown line", [&](TempFolder& f) { write(f, "environment = on\ncamera = sim\n"); }, "line 2 is not"},
        {"comments only", [&](TempFolder& f) { write(f, "# nothing\n"); }, "no line"},
        {"writable by others", [&](TempFolder& f) {
             write(f, "environment = on\n");
             // 0646 adds only the others-write bit to an otherwise ordinary file.
             Chmod(f.File(Platform::kDevelopmentSettingsFileName), 0646);
         }, "writable by group or others"},
        {"another user's", [&](TempFolder& f) {
             write(f, "environment = on\n");
             Chown(f.File(Platform::kDevelopmentSettingsFileName), kOtherUser);
         }, "owned by another user"},
        {"a link", [&](TempFolder& f) {
             write(f, "environment = on\n");
             ::rename(f.File(Platform::kDevelopmentSettingsFileName).c_str(), f.File("real").c_str());
             EXPECT_EQ(::symlink("real", f.File(Platform::kDevelopmentSettingsFileName).c_str()), 0);
         }, "symbolic link"},
        {"a FIFO", [](TempFolder& f) { ::mkfifo(f.File(Platform::kDevelopmentSettingsFileName).c_str(), 0644); },
         "not a regular file"},
        {"a folder open to others", [&](TempFolder& f) {
             write(f, "environment = on\n");
             // The file stays at 0644; the refusal comes from the folder holding it.
             Chmod(f.Path().string(), 0777);
         }, "writable by group or others"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder("development");
        row.make(folder);
        std::string reason;
        const bool allowed = Platform::DevelopmentEnvironmentAllowedIn(folder.Path().string(), &reason);
        // Allowed exactly when the row expects no reason.
        EXPECT_EQ(allowed, row.reason[0] == '\0');
        if (row.reason[0] != '\0') {
            EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
        }
    }
}

TEST(DevelopmentSettings, TestsDecideInProcess)
{
    // The in-process setting decides the answer, with no settings file involved.
    Platform::SetDevelopmentEnvironmentForTests(true);
    EXPECT_TRUE(Platform::DevelopmentEnvironmentAllowed());
    Platform::SetDevelopmentEnvironmentForTests(false);
    std::string reason;
    // A forced refusal still fills in a reason.
    EXPECT_FALSE(Platform::DevelopmentEnvironmentAllowed(&reason));
    EXPECT_NE(reason, "");
    // nullopt is passed last, so the forced false does not carry into later tests in the process.
    Platform::SetDevelopmentEnvironmentForTests(std::nullopt);
}
