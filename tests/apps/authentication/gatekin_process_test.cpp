// The authentication program as the logon tile runs it: its own installation folder, standard output on a
// pipe, the simulated camera, SIGTERM as the close request, and other copies of itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "testsupport/core_dump_flags.h"
#include "testsupport/file_bytes.h"
#include "tests/apps/authentication/gatekin_install.h"
#include "tests/apps/authentication/program_run.h"
#include "tests/tools/tool_run.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace GatekinProcessTests {

using namespace GatekinTest;

namespace {

// Bound on how long closing may take, as in the other process tests. A close takes well under a second;
// instrumented (the leak check at exit) on a machine short of processors it took up to 2.7 s, the engine's
// threads always stopping long before their 5 s limit.
constexpr std::uint32_t kCloseBoundMs = 10000;

class GatekinProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("IRIS_CAMERA", "sim", 1);
        // Flat grey frames: no eye is ever found, so the program (with someone registered) captures until it
        // is closed.
        ::unsetenv("IRIS_SIM_FRAMES");
    }
};

// Waits for `line` on the program's standard error, then asks it to close as the tile does: it ends
// normally, having reported nothing.
void ExpectSaidThenClosed(CProgramRun& gatekin, const std::string& line)
{
    EXPECT_TRUE(gatekin.WaitForErr(line, 30s)) << gatekin.Err();
    ASSERT_TRUE(WaitUntilClosable(gatekin.Pid(), 30s));
    ASSERT_TRUE(gatekin.Signal(SIGTERM));
    ASSERT_TRUE(gatekin.WaitForExit(std::chrono::milliseconds(kCloseBoundMs)));
    EXPECT_EQ(gatekin.ExitStatus(), 0);
    EXPECT_EQ(gatekin.Out(), "") << "nothing is reported";
}

}  // namespace

TEST_F(GatekinProcess, TheCloseRequestEndsTheProgramWithNothingOnItsOutput)
{
    GatekinInstall install;
    install.RegisterSomeone();
    PipedChild gatekin = install.Start({"1", "0"});
    ASSERT_TRUE(WaitUntilClosable(gatekin.child->Pid(), 30s));
    ASSERT_TRUE(gatekin.child->RequestClose());
    ASSERT_TRUE(gatekin.child->WaitForExit(kCloseBoundMs));
    EXPECT_TRUE(ExitedWith(gatekin, 0)) << gatekin.child->WaitStatus();
    EXPECT_EQ(ReadUntilEnd(gatekin, 1s), "") << "camera.cfg lies beside the engine: no notice on the report pipe";
}

// The tile asks the program to close on deselection and again on unadvising, and a request can come while
// the window is already closing or the camera is being let go: none of them may end the program abnormally.
TEST_F(GatekinProcess, RepeatedCloseRequestsEndTheProgramNormally)
{
    struct Case {
        const char* name;
        bool untilGone;  // keep asking until the program has ended
    };
    for (const Case& c : {Case{"two requests at once", false}, Case{"requests all through the closing", true}}) {
        SCOPED_TRACE(c.name);
        GatekinInstall install;
        install.RegisterSomeone();
        PipedChild gatekin = install.Start({"1", "0"});
        ASSERT_TRUE(WaitUntilClosable(gatekin.child->Pid(), 30s));
        ASSERT_TRUE(gatekin.child->RequestClose());
        ASSERT_TRUE(gatekin.child->RequestClose());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseBoundMs);
        while (c.untilGone && !gatekin.child->HasExited() && std::chrono::steady_clock::now() < deadline) {
            gatekin.child->RequestClose();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(gatekin.child->WaitForExit(kCloseBoundMs));
        EXPECT_TRUE(ExitedWith(gatekin, 0)) << "wait status " << gatekin.child->WaitStatus();
        EXPECT_EQ(ReadUntilEnd(gatekin, 1s), "");
    }
}

TEST_F(GatekinProcess, ASecondCopyFromTheSamePathEndsTheFirst)
{
    GatekinInstall install;
    install.RegisterSomeone();
    PipedChild first = install.Start({"1", "0"});
    ASSERT_TRUE(WaitUntilClosable(first.child->Pid(), 30s));
    PipedChild second = install.Start({"1", "0"});
    ASSERT_TRUE(first.child->WaitForExit(10000));
    const int status = first.child->WaitStatus();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_TRUE(WaitUntilClosable(second.child->Pid(), 30s)) << "the second copy carries on";
    ASSERT_TRUE(second.child->RequestClose());
    ASSERT_TRUE(second.child->WaitForExit(kCloseBoundMs));
    EXPECT_TRUE(ExitedWith(second, 0));
}

TEST_F(GatekinProcess, ACopyFromAnotherPathIsLeftAlone)
{
    GatekinInstall install, other;
    install.RegisterSomeone();
    other.RegisterSomeone();
    PipedChild first = install.Start({"1", "0"});
    ASSERT_TRUE(WaitUntilClosable(first.child->Pid(), 30s));
    PipedChild second = other.Start({"1", "0"});
    // Once the second copy routes SIGTERM, it has long finished ending copies of its own program.
    ASSERT_TRUE(WaitUntilClosable(second.child->Pid(), 30s));
    EXPECT_FALSE(first.child->HasExited());
    for (PipedChild* child : {&first, &second}) {
        ASSERT_TRUE(child->child->RequestClose());
        ASSERT_TRUE(child->child->WaitForExit(kCloseBoundMs));
        EXPECT_TRUE(ExitedWith(*child, 0));
    }
}

// The process that loaded the tile (and so holds the pipe's read end) can be killed or crash: the program
// must not keep the camera open for nobody. While any process still holds the read end it goes on.
TEST_F(GatekinProcess, EndsOnceNobodyReadsItsOutput)
{
    struct Case {
        const char* name;
        bool registered;     // someone registered: it captures; nobody: it only shows why it cannot
        bool heldByAnother;  // the read end is also held by another process, which is then killed
    };
    const Case cases[] = {
        {"capturing, its reader closed", true, false},
        {"capturing, the other process holding its reader killed", true, true},
        {"with nobody registered, its reader closed", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatekinInstall install;
        if (c.registered) install.RegisterSomeone();
        PipedChild gatekin = install.Start({"1", "0"});
        ASSERT_TRUE(WaitUntilClosable(gatekin.child->Pid(), 30s));
        pid_t holder = -1;
        if (c.heldByAnother) {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, gatekin.readEnd.Get(), STDIN_FILENO);
            char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
            ASSERT_EQ(posix_spawn(&holder, "/bin/sleep", &actions, nullptr, argv, environ), 0);
            posix_spawn_file_actions_destroy(&actions);
        }
        gatekin.readEnd.Reset();
        if (holder > 0) {
            // Several rounds of the watch.
            std::this_thread::sleep_for(600ms);
            EXPECT_FALSE(gatekin.child->HasExited()) << "another process still reads it";
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        const bool ended = gatekin.child->WaitForExit(kCloseBoundMs);
        if (!ended) gatekin.child->Terminate();  // not left running after the test
        ASSERT_TRUE(ended) << "still running, its report unread for ever";
        EXPECT_TRUE(ExitedWith(gatekin, 0)) << gatekin.child->WaitStatus();
    }
}

// Help and unknown options are answered before anything else: no window, no camera, no other copy ended.
TEST_F(GatekinProcess, OptionsAreAnsweredBeforeAnythingElse)
{
    GatekinInstall install;
    install.RegisterSomeone();
    PipedChild running = install.Start({"1", "0"});
    ASSERT_TRUE(WaitUntilClosable(running.child->Pid(), 30s));
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;  // what standard output begins with
        const char* err;  // what standard error begins with
    } rows[] = {
        {{"--help"}, 0, "usage: gatekin [MODE [PORT [OPTION]]]\n", ""},
        {{"-h"}, 0, "usage: gatekin", ""},
        {{"1", "0", "--help"}, 0, "usage: gatekin", ""},
        {{"--version"}, 0, "gatekin ", ""},
        {{"--bogus"}, 2, "", "gatekin: unknown option \"--bogus\"\nusage: gatekin [MODE [PORT [OPTION]]]\n"},
        {{"1", "-x"}, 2, "", "gatekin: unknown option \"-x\"\n"},
        {{"--help", "-"}, 2, "", "gatekin: unknown option \"-\"\n"},
        {{"--\x1b[2J"}, 2, "", "gatekin: unknown option \"--\\x1B[2J\"\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        const ProgramRun run = RunProgram(install.Program(), row.args);
        ASSERT_TRUE(run.ended) << "still running: it started something";
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.out.rfind(row.out, 0), 0u) << run.out;
        EXPECT_EQ(run.err.rfind(row.err, 0), 0u) << run.err;
        EXPECT_EQ(*row.err ? run.out : run.err, "") << "one output only";
        EXPECT_FALSE(running.child->HasExited()) << "a copy that answers an option ends no running copy";
    }
    ASSERT_TRUE(running.child->RequestClose());
    ASSERT_TRUE(running.child->WaitForExit(kCloseBoundMs));
}

// Settings, secrets and libraries come from the program's folder: a folder others can write is refused
// before any of them is read, with one line, and nothing else happens (the copy running is not ended).
TEST_F(GatekinProcess, AFolderOthersCanWriteIsRefusedBeforeAnythingElse)
{
    GatekinInstall install;
    install.RegisterSomeone();
    PipedChild running = install.Start({"1", "0"});
    ASSERT_TRUE(WaitUntilClosable(running.child->Pid(), 30s));
    fs::permissions(install.Folder(), fs::perms::group_write, fs::perm_options::add);
    const ProgramRun run = RunProgram(install.Program(), {"1", "0"});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "gatekin: refused to run from an installation others can change: " + install.Folder().string() +
                           ": writable by group or others (mode 0720)\n");
    EXPECT_FALSE(running.child->HasExited());
    fs::permissions(install.Folder(), fs::perms::group_write, fs::perm_options::remove);
    ASSERT_TRUE(running.child->RequestClose());
    ASSERT_TRUE(running.child->WaitForExit(kCloseBoundMs));
}

// No dump of the program can carry the template key or a password, not even one handed to a crash collector
// (which limit 0 does not stop): its core file size limit is 1, soft and hard. Where the hard limit it
// inherits is 0 and it may not raise it (a `* hard core 0` rule), the limit stays 0, the program makes itself
// non-dumpable, and runs all the same. Elsewhere it stays dumpable: other copies find it by /proc/PID/exe.
TEST_F(GatekinProcess, TheProgramCannotDumpCore)
{
    GatekinInstall install;
    install.RegisterSomeone();
    fs::permissions(install.Folder(), fs::perms(0755), fs::perm_options::replace);  // anyone may run the program
    struct rlimit own {};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &own), 0);
    const rlim_t above = own.rlim_max == RLIM_INFINITY ? 1 << 20 : own.rlim_max;
    ASSERT_GT(above, 1u) << "this environment allows no core at all";
    // Run as nobody where the test is root: only a process that is not root shows whether it is dumpable, and
    // only then is a hard limit of 0 surely out of its reach.
    const std::optional<uid_t> unprivileged = ::geteuid() == 0 ? std::optional<uid_t>(kNobody) : std::nullopt;
    const struct {
        const char* what;
        rlimit inherited;
        const char* limit;  // the soft and hard limit the program runs with
        bool nonDumpable;
    } rows[] = {
        {"a limit above 1", {above, own.rlim_max}, "1", false},
        {"a hard limit of 0 it may not raise", {0, 0}, "0", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CProgramRun gatekin(install.Program(), {"1", "0"}, {}, unprivileged, "", row.inherited);
        ASSERT_TRUE(WaitUntilClosable(gatekin.Pid(), 30s)) << "it runs: " << gatekin.Err();
        const auto [soft, hard] = Corvane::testsupport::CoreFileLimits(gatekin.Pid());
        EXPECT_EQ(soft, row.limit);
        EXPECT_EQ(hard, row.limit);
        EXPECT_EQ(Corvane::testsupport::NonDumpable(gatekin.Pid()), row.nonDumpable);
        ASSERT_TRUE(gatekin.Signal(SIGTERM));
        ASSERT_TRUE(gatekin.WaitForExit(std::chrono::milliseconds(kCloseBoundMs)));
        EXPECT_EQ(gatekin.ExitStatus(), 0) << gatekin.Err();
    }
}

// With no registration no eye can log on: the program says so on its window and on standard error, starts
// no capture and reports nothing, until it is asked to close. So it does where the state folder is not made
// yet, also directly in a folder others can write (as /tmp), where only its owner may make one.
TEST_F(GatekinProcess, WithNoRegistrationItSaysSoAndReportsNothing)
{
    for (const bool stateFolderMissing : {false, true}) {
        SCOPED_TRACE(stateFolderMissing ? "no state folder, directly in a sticky folder others can write" : "no data file");
        GatekinInstall install;
        if (stateFolderMissing) {
            fs::create_directory(install.Folder() / "shared");
            fs::permissions(install.Folder() / "shared", fs::perms(01777), fs::perm_options::replace);
            Corvane::testsupport::NameStateFolderIn(install.Folder(), "shared/state");
        }
        // An eye in front of the camera, which would be captured if the program tried.
        CProgramRun gatekin(install.Program(), {"1", "0"}, {{"IRIS_SIM_FRAMES", std::string("synthetic:5")}});
        ExpectSaidThenClosed(gatekin, "gatekin: 홍채정보가 없습니다. - no registrations: no logon is possible\n");
        EXPECT_FALSE(fs::exists(install.Folder() / "shared/state")) << "never made by this program";
    }
}

// A user who may not read the state folder (root's, owner-only) is told that the registrations cannot be
// loaded, and why, never that there are none. (Root reads any folder: it runs as nobody then.)
TEST_F(GatekinProcess, AStateFolderTheUserMayNotReadIsALoadErrorNotAnEmptyList)
{
    GatekinInstall install("state");
    install.RegisterSomeone();
    const bool asRoot = ::geteuid() == 0;
    fs::permissions(install.Folder(), fs::perms(0755), fs::perm_options::replace);  // anyone may run the program
    fs::permissions(install.StateFolder(), asRoot ? fs::perms(0700) : fs::perms::none, fs::perm_options::replace);
    CProgramRun gatekin(install.Program(), {"1", "0"}, {{"IRIS_SIM_FRAMES", std::string("synthetic:5")}},
                        asRoot ? std::optional<uid_t>(kNobody) : std::nullopt);
    // The window's line for an empty list, whatever it says is the cause.
    const bool said = gatekin.WaitForErr(": no logon is possible\n", 30s);
    const bool closable = WaitUntilClosable(gatekin.Pid(), 30s);
    gatekin.Signal(SIGTERM);
    const bool ended = gatekin.WaitForExit(std::chrono::milliseconds(kCloseBoundMs));
    fs::permissions(install.StateFolder(), fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_TRUE(said) << gatekin.Err();
    EXPECT_NE(gatekin.Err().find("gatekin: 등록정보 로드 에러. - no registration could be read: no logon is possible\n"),
              std::string::npos)
        << gatekin.Err();
    EXPECT_NE(gatekin.Err().find("gatekin: " + install.DataPath() + ": no text key: " + install.KeyPath() +
                                 ": cannot open: Permission denied\n"),
              std::string::npos)
        << gatekin.Err();
    EXPECT_EQ(gatekin.Err().find("홍채정보가 없습니다."), std::string::npos) << gatekin.Err();
    EXPECT_TRUE(closable);
    ASSERT_TRUE(ended);
    EXPECT_EQ(gatekin.ExitStatus(), 0);
    EXPECT_EQ(gatekin.Out(), "") << "nothing is reported";
}

// Registrations that can never match (made under other template settings: here the settings replaced by
// another well-formed key), and template settings the engine refuses (missing, or open to others): the true
// cause is said once, then the window's load error with a line that names it, and no eye is captured. Only
// the first case blames the registration.
TEST_F(GatekinProcess, TheTrueCauseOfUnusableRegistrationsIsSaidOnceAndNothingIsCaptured)
{
    enum class Settings { Other, Missing, Refused };
    const std::string settingsRefused = "gatekin: 등록정보 로드 에러. - the template settings are refused: no "
                                        "registration can be checked, no logon is possible\n";
    const struct {
        const char* what;
        Settings settings;
    } rows[] = {{"made under other settings", Settings::Other},
                {"settings missing", Settings::Missing},
                {"settings refused", Settings::Refused}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        GatekinInstall install;
        install.RegisterSomeone("alice");
        const std::string settings = install.TemplateSettingsPath();
        std::string cause, loadError = settingsRefused;
        switch (row.settings) {
        case Settings::Other:
            install.ReplaceTemplateSettings();
            cause = "registration alice: its ticket and receipt do not rebuild under the engine's template settings "
                    "(made under other settings, or damaged)\n";
            loadError = "gatekin: 등록정보 로드 에러. - no registration is usable under the template settings: no "
                        "logon is possible\n";
            break;
        case Settings::Missing:
            fs::remove(settings);
            cause = "template cipher settings " + settings + " refused: no such file\n";
            break;
        case Settings::Refused:
            fs::permissions(settings, fs::perms(0640), fs::perm_options::replace);
            cause = "template cipher settings " + settings +
                    " refused: open to group or others (mode 0640; must be owner-only, e.g. 0600)\n";
            break;
        }
        const std::string trace = (install.Folder() / "trace.txt").string();
        CProgramRun gatekin(install.Program(), {"1", "0"},
                            {{"IRIS_SIM_FRAMES", std::string("synthetic:5")}, {"IRIS_TRACE_FILE", trace}});
        ExpectSaidThenClosed(gatekin, loadError);
        const std::string err = gatekin.Err();
        const std::size_t first = err.find(cause);
        EXPECT_NE(first, std::string::npos) << err;
        EXPECT_EQ(err.find(cause, first + 1), std::string::npos) << "said once: " << err;
        EXPECT_LT(first, err.find(loadError)) << "the cause, then the load error: " << err;
        if (row.settings != Settings::Other) {
            EXPECT_EQ(err.find("registration alice"), std::string::npos) << "the registration is not blamed: " << err;
            EXPECT_EQ(err.find("made under other settings"), std::string::npos) << err;
        }
        const std::string traced = Corvane::testsupport::ReadFileBytes(trace);
        EXPECT_NE(traced.find(cause), std::string::npos) << traced;
        EXPECT_NE(traced.find(loadError), std::string::npos) << traced;
    }
}

// An enrolment (mode 2) under template settings the engine refuses (missing, or open to others) would wait
// forever for a template no frame can give. The engine's start refuses it and says why; the window says the
// settings' problem, blames no camera, reports nothing, and the program ends by itself after the text's
// second. Each line is said once, the trace on or not; nothing in the state folder is made or changed.
TEST_F(GatekinProcess, AnEnrolmentUnderRefusedTemplateSettingsEndsByItselfWithTheTrueCause)
{
    const struct {
        const char* what;
        bool missing;  // otherwise open to group
        const char* reason;
        const char* trace;
    } rows[] = {{"settings missing", true, "no such file", "0"},
                {"settings refused, the trace on", false,
                 "open to group or others (mode 0640; must be owner-only, e.g. 0600)", "1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        GatekinInstall install("state");
        const std::string settings = install.TemplateSettingsPath();
        if (row.missing)
            fs::remove(settings);
        else
            fs::permissions(settings, fs::perms(0640), fs::perm_options::replace);
        const auto before = Corvane::testsupport::FolderContents(install.StateFolder().string());
        CProgramRun gatekin(install.Program(), {"2", "0"},
                            {{"IRIS_SIM_FRAMES", std::string("synthetic:5")}, {"IRIS_TRACE", std::string(row.trace)}});
        // A bound, not an expectation: it ends a second after its window opens.
        ASSERT_TRUE(gatekin.WaitForExit(60s)) << "still waiting: " << gatekin.Err();
        EXPECT_EQ(gatekin.ExitStatus(), 0) << gatekin.Err();
        EXPECT_EQ(gatekin.Out(), "") << "nothing is reported";
        // (Qt and the trace may add lines of their own.)
        const std::vector<std::string> lines = ToolTest::Lines(gatekin.Err());
        const std::string said[] = {
            "template cipher settings " + settings + " refused: " + row.reason,
            "gatekin: 등록 오류입니다. - the template settings are refused: no eye can be captured"};
        std::vector<std::size_t> where;
        for (const std::string& line : said) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << "\n" << gatekin.Err();
            where.push_back(std::find(lines.begin(), lines.end(), line) - lines.begin());
        }
        EXPECT_LT(where[0], where[1]) << "the cause first";
        EXPECT_EQ(gatekin.Err().find("카메라"), std::string::npos) << "no camera is blamed: " << gatekin.Err();
        EXPECT_EQ(Corvane::testsupport::FolderContents(install.StateFolder().string()), before);
    }
}

// With the trace on standard error every problem line still stands there once: the window's, the bridge's
// and the engine's lines each have one writer, which leaves out of the trace's copy what it says itself.
TEST_F(GatekinProcess, WithTheTraceOnEachProblemLineIsSaidOnce)
{
    const std::string loadError = "gatekin: 등록정보 로드 에러. - ";
    auto otherSettings = [](const GatekinInstall& install) {
        install.RegisterSomeone("alice");
        install.ReplaceTemplateSettings();
    };
    const struct {
        const char* what;
        std::function<void(const GatekinInstall&)> arrange;
        std::vector<std::string> said;  // each in one line, and only once
        const char* trace = "1";
    } rows[] = {
        {"a registration made under other template settings", otherSettings, {"registration alice: ", loadError}},
        // The program, the bridge and the engine each carry a trace, each of which would say this.
        {"an IRIS_TRACE that is not used", otherSettings,
         {"trace: IRIS_TRACE \"2\" not used", "registration alice: ", loadError}, "2"},
        {"no template settings",
         [](const GatekinInstall& install) {
             install.RegisterSomeone("alice");
             fs::remove(install.TemplateSettingsPath());
         },
         {"template cipher settings ", loadError}},
        {"a damaged registration record",
         [](const GatekinInstall& install) {
             install.RegisterSomeone("alice");
             std::string bytes = Corvane::testsupport::ReadFileBytes(install.DataPath());
             bytes[bytes.size() - 40] ^= 0x01;
             std::ofstream(install.DataPath(), std::ios::binary | std::ios::trunc) << bytes;
         },
         {": record 1 (byte 56): damaged", loadError}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        GatekinInstall install;
        row.arrange(install);
        CProgramRun gatekin(install.Program(), {"1", "0"}, {{"IRIS_TRACE", std::string(row.trace)}});
        ExpectSaidThenClosed(gatekin, "no logon is possible\n");
        for (const std::string& text : row.said) {
            std::istringstream lines(gatekin.Err());
            int holding = 0;
            for (std::string line; std::getline(lines, line);) holding += line.find(text) != std::string::npos;
            EXPECT_EQ(holding, 1) << text << "\n" << gatekin.Err();
        }
    }
}

// Where no toolkit display exists the program ends with one line, instead of the toolkit's abort.
TEST_F(GatekinProcess, WithoutADisplayItEndsWithOneLine)
{
    GatekinInstall install;
    const ProgramRun run = RunProgram(install.Program(), {"1", "0"},
                                      {{"QT_QPA_PLATFORM", std::nullopt}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "gatekin: forms: no display: DISPLAY is not set (QT_QPA_PLATFORM=offscreen runs without one)\n");
    EXPECT_EQ(run.out, "");
}

}  // namespace GatekinProcessTests
