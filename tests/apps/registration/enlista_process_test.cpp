// The registration program as a process in a fresh installation: its first start makes the installation's
// secrets and holds the one-copy lock; a close request ends it; a later start keeps the secrets; a lock
// file that cannot be used refuses the start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "apps/registration/single_instance.h"
#include "platform/btlib/secret_file.h"
#include "template/cipher_settings.h"
#include "testsupport/core_dump_flags.h"
#include "testsupport/development_settings_file.h"
#include "testsupport/file_bytes.h"
#include "tests/apps/authentication/program_run.h"
#include "tests/apps/registration/registration_install.h"
#include "tests/apps/registration/registration_window_support.h"

using namespace RegistrationTest;
using IRIS_App::CInstanceLock;
using IRIS_App::E_Instance_Lock;

namespace {

// The bound of a run that must end before any window opens: a fault that opens one fails in seconds.
constexpr auto kEndBeforeAnyWindow = 15s;

// True once the program at `install` holds its lock and both secrets exist.
bool WaitUntilStarted(const RegistrationInstall& install, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        CInstanceLock probe;
        if (probe.Acquire(install.File(IRIS_App::kInstanceLockFileName)) == E_Instance_Lock::HeldByAnother &&
            fs::exists(install.File("iris-brantor.key")) && fs::exists(install.File("template-cipher.cfg")))
            return true;
        probe.Release();
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

}  // namespace

TEST(EnlistaProcess, TheFirstStartMakesTheSecretsAndHoldsTheLock)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("IRIS_CAMERA", "sim", 1);
    RegistrationInstall install;
    std::string key, settings;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "second start");
        PipedChild enlista = install.Start("enlista", {"1"});
        ASSERT_TRUE(WaitUntilStarted(install, 30s));
        ASSERT_TRUE(GatekinTest::WaitUntilClosable(enlista.child->Pid(), 30s));
        // No dump of it holds a secret, not even one handed to a crash collector (which limit 0 does not stop).
        EXPECT_EQ(Corvane::testsupport::CoreFileLimits(enlista.child->Pid()), std::make_pair(std::string("1"), std::string("1")));
        ASSERT_TRUE(enlista.child->RequestClose());
        ASSERT_TRUE(enlista.child->WaitForExit(10000));
        EXPECT_TRUE(GatekinTest::ExitedWith(enlista, 0)) << enlista.child->WaitStatus();

        for (const char* name : {"iris-brantor.key", "template-cipher.cfg", "enlista.lock"}) {
            struct stat status {};
            ASSERT_EQ(::lstat(install.File(name).c_str(), &status), 0) << name;
            EXPECT_TRUE(S_ISREG(status.st_mode)) << name;
            EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
        }
        Platform::KeyText secret;
        EXPECT_EQ(Platform::Btlib::ReadSecretFile(install.File("iris-brantor.key"), secret),
                  Platform::Btlib::SecretFileStatus::Loaded);
        Corvane::CTemplateCipherSettings read;
        EXPECT_EQ(Corvane::ReadTemplateSettingsFile(install.File("template-cipher.cfg"), read),
                  Corvane::TemplateSettingsStatus::Loaded);
        if (start == 0) {
            key = ReadFileBytes(install.File("iris-brantor.key"));
            settings = ReadFileBytes(install.File("template-cipher.cfg"));
        } else {
            EXPECT_EQ(ReadFileBytes(install.File("iris-brantor.key")), key) << "never replaced";
            EXPECT_EQ(ReadFileBytes(install.File("template-cipher.cfg")), settings);
        }
        EXPECT_FALSE(fs::exists(install.File("iris-brantor.dat"))) << "nothing registered";
    }
    ::unsetenv("IRIS_CAMERA");
}

namespace {

// Whether anything of the program's start is in the folder: the lock or a secret.
std::vector<std::string> StartLeftovers(const RegistrationInstall& install)
{
    std::vector<std::string> found;
    for (const char* name : {"enlista.lock", "iris-brantor.key", "template-cipher.cfg"})
        if (fs::exists(fs::symlink_status(install.File(name)))) found.push_back(name);
    return found;
}

}  // namespace

// Help and unknown options are answered before anything else: no lock, no secret, no window.
TEST(EnlistaProcess, OptionsAreAnsweredBeforeAnythingElse)
{
    RegistrationInstall install;
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    } rows[] = {
        {{"--help"}, 0, "usage: enlista [1]\n", ""},
        {{"-h"}, 0, "usage: enlista [1]\n", ""},
        {{"1", "--help"}, 0, "usage: enlista [1]\n", ""},
        {{"--version"}, 0, "enlista ", ""},
        {{"--admin"}, 2, "", "enlista: unknown option \"--admin\"\nusage: enlista [1]\n"},
        {{"1", "-v"}, 2, "", "enlista: unknown option \"-v\"\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        const GatekinTest::ProgramRun run = GatekinTest::RunProgram(install.File("enlista"), row.args);
        ASSERT_TRUE(run.ended) << "still running: it started something";
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.out.rfind(row.out, 0), 0u) << run.out;
        EXPECT_EQ(run.err.rfind(row.err, 0), 0u) << run.err;
        EXPECT_EQ(*row.err ? run.out : run.err, "") << "one output only";
        EXPECT_EQ(StartLeftovers(install), std::vector<std::string>{});
    }
}

// Its secrets and registrations lie in its folder: a folder others can write is refused before anything
// is read or made there.
TEST(EnlistaProcess, AFolderOthersCanWriteIsRefusedBeforeAnythingElse)
{
    RegistrationInstall install;
    fs::permissions(install.Folder(), fs::perms::others_write, fs::perm_options::add);
    const GatekinTest::ProgramRun run = GatekinTest::RunProgram(install.File("enlista"), {"1"});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "enlista: refused to run from an installation others can change: " + install.Folder().string() +
                           ": writable by group or others (mode 0702)\n");
    EXPECT_EQ(StartLeftovers(install), std::vector<std::string>{});
}

// Its secrets, registrations and lock lie in the state folder its state-folder.cfg names: without one it
// may trust, it refuses to run, in one line, before anything is read or made.
TEST(EnlistaProcess, WithoutAStateFolderItMayTrustItRefusesToRun)
{
    const struct {
        const char* what;
        std::function<void(const RegistrationInstall&)> arrange;
        std::function<std::string(const RegistrationInstall&)> reason;
    } rows[] = {
        {"no state-folder.cfg", [](const RegistrationInstall& i) { fs::remove(i.File("state-folder.cfg")); },
         [](const RegistrationInstall& i) {
             return i.File("state-folder.cfg") + ": missing (it names the installation's state folder)";
         }},
        {"a state-folder.cfg others can write",
         [](const RegistrationInstall& i) {
             fs::permissions(i.File("state-folder.cfg"), fs::perms::others_write, fs::perm_options::add);
         },
         [](const RegistrationInstall& i) { return i.File("state-folder.cfg") + ": writable by group or others (mode 0646)"; }},
        {"no state line",
         [](const RegistrationInstall& i) {
             Corvane::testsupport::NameStateFolderIn(i.Folder(), ".\nstate = .");
         },
         [](const RegistrationInstall& i) { return i.File("state-folder.cfg") + ": line 2 is not the one \"state = PATH\""; }},
        {"a state folder others can write",
         [](const RegistrationInstall& i) {
             fs::create_directory(i.File("shared"));
             fs::permissions(i.File("shared"), fs::perms::all, fs::perm_options::replace);
             Corvane::testsupport::NameStateFolderIn(i.Folder(), "shared");
         },
         [](const RegistrationInstall& i) {
             return i.File("shared") + ": writable by group or others (mode 0777) (the state folder " + i.File("shared") + ")";
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RegistrationInstall install;
        row.arrange(install);
        const GatekinTest::ProgramRun run = GatekinTest::RunProgram(install.File("enlista"), {"1"});
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "enlista: refused to run without a state folder it may trust: " + row.reason(install) + "\n");
        EXPECT_EQ(StartLeftovers(install), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(install.File("shared/enlista.lock")));
    }
}

namespace {

// The programs that start as the registration program does, with the arguments and input that run them.
struct S_Starting_Program {
    const char* name;
    std::vector<std::string> args;
    std::string input;
};
const std::vector<S_Starting_Program>& StartingPrograms()
{
    static const std::vector<S_Starting_Program> programs = {{"enlista", {"1"}, ""},
                                                             {"registration-driver", {"bob"}, "pw-b\n"}};
    return programs;
}

// How many lines of `text` hold `part`.
int LinesHolding(const std::string& text, const std::string& part)
{
    int holding = 0;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start))
        holding += text.substr(start, end - start).find(part) != std::string::npos;
    return holding;
}

}  // namespace

// With the trace on standard error each problem line of the registration window still stands once, under
// the name of the program that runs the window: enlista's on its standard error, the registration driver's
// in its own report on standard output (and nothing of them under "enlista:").
TEST(EnlistaProcess, WithTheTraceOnEachProblemLineIsSaidOnceUnderTheProgramsName)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("IRIS_CAMERA", "sim", 1);
    for (const std::string program : {"enlista", "registration-driver"}) {
        SCOPED_TRACE(program);
        RegistrationInstall install;
        install.MakeSecrets();
        // A data file the window cannot use: said at the load, and again (in other words) when a save is refused.
        ASSERT_EQ(::mkfifo(install.File("iris-brantor.dat").c_str(), 0600), 0);
        const std::string unusable = install.File("iris-brantor.dat") + ": not a regular file";
        if (program == "enlista") {
            GatekinTest::CProgramRun enlista(install.File(program), {"1"}, {{"IRIS_TRACE", std::string("1")}});
            EXPECT_TRUE(enlista.WaitForErr(unusable, 30s)) << enlista.Err();
            ASSERT_TRUE(GatekinTest::WaitUntilClosable(enlista.Pid(), 30s));
            ASSERT_TRUE(enlista.Signal(SIGTERM));
            ASSERT_TRUE(enlista.WaitForExit(10s));
            EXPECT_EQ(LinesHolding(enlista.Err(), unusable), 1) << enlista.Err();
            EXPECT_EQ(LinesHolding(enlista.Err(), "enlista: " + unusable), 1) << enlista.Err();
            continue;
        }
        const GatekinTest::ProgramRun driver =
            GatekinTest::RunProgram(install.File(program), {"bob"},
                                    {{"IRIS_TRACE", std::string("1")}, {"IRIS_SIM_FRAMES", std::string("synthetic:21")}},
                                    std::nullopt, 120s, "pw-b\n");
        ASSERT_TRUE(driver.ended);
        EXPECT_EQ(driver.status, 1) << driver.out << driver.err;
        EXPECT_EQ(LinesHolding(driver.out, "problem: " + unusable), 1) << driver.out;
        EXPECT_EQ(LinesHolding(driver.out, "problem: not saved: " + unusable), 1) << driver.out;
        EXPECT_EQ(LinesHolding(driver.err, unusable), 0) << driver.err;
        EXPECT_EQ(LinesHolding(driver.err, "enlista:"), 0) << driver.err;
    }
    ::unsetenv("IRIS_CAMERA");
}

// A state folder not made yet directly in a folder others can write, sticky or not, is never made there:
// someone else could make it first. Both programs that make it end with one line saying so, and the box.
TEST(EnlistaProcess, TheStateFolderIsNeverMadeDirectlyInAFolderOthersCanWrite)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const S_Starting_Program& program : StartingPrograms()) {
        SCOPED_TRACE(program.name);
        RegistrationInstall install;
        const std::string shared = install.File("shared");
        fs::create_directory(shared);
        fs::permissions(shared, fs::perms(01777), fs::perm_options::replace);
        Corvane::testsupport::NameStateFolderIn(install.Folder(), "shared/state");
        const GatekinTest::ProgramRun run = GatekinTest::RunProgram(install.File(program.name), program.args, {},
                                                                    std::nullopt, kEndBeforeAnyWindow, program.input);
        ASSERT_TRUE(run.ended) << "waits for a person";
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string name = program.name;
        EXPECT_NE(run.err.find(name + ": cannot make the installation's state folder: " + shared + "/state: would lie directly in " +
                               shared + ", writable by group or others (mode 1777): another user could make it first\n" +
                               name + ": 홍채등록 - 오류: 설치 비밀 파일을 만들 수 없습니다. 종료합니다. (nobody can answer here: OK)\n"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(shared + "/state"));
    }
}

// Where nobody can answer a box (the offscreen toolkit), every end comes by itself, with the box's text on
// standard error and the status the program gives for that end. Without a display no box comes: the
// program ends before it looks at the lock.
TEST(EnlistaProcess, EndsThatShowABoxComeWithoutAPerson)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("IRIS_CAMERA", "sim", 1);
    RegistrationInstall install;
    PipedChild first = install.Start("enlista", {"1"});
    ASSERT_TRUE(GatekinTest::WaitUntilClosable(first.child->Pid(), 30s));
    const std::string secondCopy = "홍채등록 - 오류: 홍채인증 프로그램이 이미 실행 중입니다. 종료합니다. (nobody can answer here: OK)\n";
    const GatekinTest::EnvironmentChanges noDisplay = {
        {"QT_QPA_PLATFORM", std::nullopt}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    const struct {
        const char* what;
        const char* program;
        std::vector<std::string> args;
        GatekinTest::EnvironmentChanges environment;
        std::string input;
        int status;
        std::string err;
    } rows[] = {
        {"a second copy", "enlista", {"1"}, {}, "", 255, "enlista: " + secondCopy},
        {"a second copy without a display", "enlista", {}, noDisplay, "", 1,
         "enlista: forms: no display: DISPLAY is not set (QT_QPA_PLATFORM=offscreen runs without one)\n"},
        {"the registration driver", "registration-driver", {"bob"}, {}, "pw-b\n", 1, "registration-driver: " + secondCopy},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const GatekinTest::ProgramRun run = GatekinTest::RunProgram(install.File(row.program), row.args, row.environment,
                                                                    std::nullopt, kEndBeforeAnyWindow, row.input);
        // Not ASSERT: the first copy is still to be closed.
        EXPECT_TRUE(run.ended) << "waits for a person";
        EXPECT_EQ(run.status, row.status) << run.err;
        EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
    }
    EXPECT_FALSE(first.child->HasExited());
    ASSERT_TRUE(first.child->RequestClose());
    ASSERT_TRUE(first.child->WaitForExit(10000));
    ::unsetenv("IRIS_CAMERA");

    // A folder the program may not write (root may write anywhere: it runs as nobody then, in a folder
    // that is root's). Without a lock file yet, the lock is the first thing it cannot make; with the one an
    // earlier start left (the running user's), the secrets cannot be made.
    const bool asRoot = ::geteuid() == 0;
    const struct {
        const char* what;
        bool lockThere;
        std::string said;
        std::string box;
    } readOnlyRows[] = {
        {"no lock file yet", false, "enlista: cannot take the one-copy lock ",
         "enlista: 홍채등록 - 오류: 중복 실행 방지용 잠금 파일(enlista.lock)을 사용할 수 없습니다. 종료합니다. (nobody can answer here: OK)\n"},
        {"the lock file there", true, "enlista: cannot make the text key's secret",
         "enlista: 홍채등록 - 오류: 설치 비밀 파일을 만들 수 없습니다. 종료합니다. (nobody can answer here: OK)\n"},
    };
    for (const auto& row : readOnlyRows) {
        SCOPED_TRACE(row.what);
        RegistrationInstall readOnly;
        const std::string lock = readOnly.File(IRIS_App::kInstanceLockFileName);
        if (row.lockThere) {
            std::ofstream(lock).close();
            fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
            if (asRoot) {
                ASSERT_EQ(::chown(lock.c_str(), GatekinTest::kNobody, GatekinTest::kNobody), 0);
            }
        }
        fs::permissions(readOnly.Folder(), asRoot ? fs::perms(0755) : fs::perms(0555), fs::perm_options::replace);
        const GatekinTest::ProgramRun run =
            GatekinTest::RunProgram(readOnly.File("enlista"), {}, {},
                                    asRoot ? std::optional<uid_t>(GatekinTest::kNobody) : std::nullopt, kEndBeforeAnyWindow);
        fs::permissions(readOnly.Folder(), fs::perms::owner_all, fs::perm_options::add);
        ASSERT_TRUE(run.ended) << "waits for a person";
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(row.box), std::string::npos) << run.err;
        EXPECT_EQ(StartLeftovers(readOnly), row.lockThere ? std::vector<std::string>{"enlista.lock"} : std::vector<std::string>{});
    }
}

// Template settings the engine would refuse would fail every capture's template, and the window would wait
// for one forever. Both programs that start as the registration program does end before their window, with
// status 1, one line naming the file and why and their box, and make or change nothing in the state folder
// (no lock, no secret). Settings missing while registrations exist end the start as before, with the lock
// file a run before them left.
TEST(EnlistaProcess, TemplateSettingsTheEngineWouldRefuseEndTheStartInOneLine)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("IRIS_CAMERA", "sim", 1);
    const std::string box = "홍채등록 - 오류: ";
    const std::string closing = " (nobody can answer here: OK)\n";
    const struct {
        const char* what;
        std::function<void(const RegistrationInstall&)> arrange;
        std::string reason;  // why the settings are refused; empty: they are missing
    } rows[] = {
        {"open to others, with no text key yet",
         [](const RegistrationInstall& i) {
             fs::remove(i.File("iris-brantor.key"));
             fs::permissions(i.File("template-cipher.cfg"), fs::perms(0604), fs::perm_options::replace);
         },
         "open to group or others (mode 0604; must be owner-only, e.g. 0600)"},
        {"not well formed",
         [](const RegistrationInstall& i) { std::ofstream(i.File("template-cipher.cfg"), std::ios::trunc) << "key = zz\n"; },
         "line 1: key must appear once, as 64 hex digits"},
        {"missing while registrations exist",
         [](const RegistrationInstall& i) {
             fs::remove(i.File("template-cipher.cfg"));
             std::ofstream(i.File("iris-brantor.dat")) << "registrations";
             std::ofstream(i.File(IRIS_App::kInstanceLockFileName)).close();
             for (const char* name : {"iris-brantor.dat", IRIS_App::kInstanceLockFileName})
                 fs::permissions(i.File(name), fs::perms(0600), fs::perm_options::replace);
         },
         ""},
    };
    // The line and the box's text (in one line) of a row.
    const auto said = [](const RegistrationInstall& i, const std::string& reason) -> std::pair<std::string, std::string> {
        const std::string settings = i.File("template-cipher.cfg"), data = i.File("iris-brantor.dat");
        if (!reason.empty())
            return {"template cipher settings " + settings + " refused: " + reason,
                    "설치 비밀 파일을 사용할 수 없습니다: " + settings + ": " + reason + " 종료합니다."};
        return {"the template cipher settings " + settings + " is missing while " + data +
                    " holds registrations made under it: restore it, or remove the data file to start again (no new one "
                    "is made)",
                "등록정보를 읽는 데 필요한 키 파일이 없습니다: " + settings +
                    " 키 파일을 복원하십시오. 처음부터 다시 등록하려면 등록정보 파일을 삭제하십시오: " + data +
                    " 새 키는 만들지 않았습니다. 종료합니다."};
    };
    for (const auto& row : rows) {
        for (const S_Starting_Program& program : StartingPrograms()) {
            SCOPED_TRACE(std::string(row.what) + ", " + program.name);
            RegistrationInstall install;
            install.MakeSecrets();
            row.arrange(install);
            const auto before = Corvane::testsupport::FolderContents(install.Folder().string());
            const GatekinTest::ProgramRun run = GatekinTest::RunProgram(install.File(program.name), program.args, {},
                                                                        std::nullopt, kEndBeforeAnyWindow, program.input);
            ASSERT_TRUE(run.ended) << "it waits";
            EXPECT_EQ(run.status, 1) << run.err;
            const std::string name = program.name;
            const auto [line, shown] = said(install, row.reason);
            // (Qt may add a notice of its own.)
            EXPECT_NE(run.err.find(name + ": " + line + "\n" + name + ": " + box + shown + closing), std::string::npos)
                << run.err;
            EXPECT_EQ(LinesHolding(run.err, "template cipher settings"), 1) << "said once: " << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(Corvane::testsupport::FolderContents(install.Folder().string()), before)
                << "made or changed something";
        }
    }
    ::unsetenv("IRIS_CAMERA");
}

// Without its one-copy guard two copies would each save over the other's registrations: a lock file that
// cannot be used (anything but a regular file at its path, or a lock the file system refuses) ends the start
// with its own box, one line naming the file and why, and status 1, before any secret is made.
TEST(EnlistaProcess, ALockFileThatCannotBeUsedRefusesTheStart)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("IRIS_CAMERA", "sim", 1);
    const struct {
        const char* what;
        std::function<void(const std::string& lock)> arrange;
        bool noLocks;  // run as on a file system without locks
        const char* reason;
    } rows[] = {
        {"a FIFO", [](const std::string& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, false, "not a regular file"},
        {"a folder", [](const std::string& lock) { fs::create_directory(lock); }, false, "Is a directory"},
        {"a dangling link", [](const std::string& lock) { fs::create_symlink(lock + ".gone", lock); }, false,
         "is a symbolic link"},
        {"a file system without locks", [](const std::string&) {}, true, "cannot lock: No locks available"},
    };
    for (const auto& row : rows) {
        for (const S_Starting_Program& program : StartingPrograms()) {
            SCOPED_TRACE(std::string(row.what) + ", " + program.name);
            RegistrationInstall install;
            const std::string lock = install.File(IRIS_App::kInstanceLockFileName);
            row.arrange(lock);
            std::vector<std::string> args = program.args;
            if (row.noLocks) args.insert(args.begin(), install.File(program.name));
            const GatekinTest::ProgramRun run =
                GatekinTest::RunProgram(row.noLocks ? NO_LOCKS_RUNNER : install.File(program.name), args, {},
                                        std::nullopt, kEndBeforeAnyWindow, program.input);
            ASSERT_TRUE(run.ended) << "it went on without the guard";
            EXPECT_EQ(run.status, 1) << run.err;
            const std::string said = std::string(program.name) + ": cannot take the one-copy lock " + lock + ": ";
            EXPECT_NE(run.err.find(said + row.reason + "\n"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find(said), run.err.rfind(said)) << "one line: " << run.err;
            EXPECT_NE(run.err.find(std::string(program.name) +
                                   ": 홍채등록 - 오류: 중복 실행 방지용 잠금 파일(enlista.lock)을 사용할 수 없습니다. 종료합니다. "
                                   "(nobody can answer here: OK)\n"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(run.err.find("이미 실행 중"), std::string::npos) << "not the already-running text";
            for (const char* name : {"iris-brantor.key", "template-cipher.cfg", "iris-brantor.dat"})
                EXPECT_FALSE(fs::exists(fs::symlink_status(install.File(name)))) << name << " made without the lock";
        }
    }
    ::unsetenv("IRIS_CAMERA");
}
