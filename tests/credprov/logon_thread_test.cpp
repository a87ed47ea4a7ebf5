// The logon thread against a scripted stand-in for the authentication program.
#include "tile_test_support.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "credprov/auth_program.h"
#include "platform/os/thread.h"
#include "platform/process/spawn.h"

using namespace TileTest;
using Corvane::testsupport::OpenDescriptorCount;

namespace {

// Signal 0 only checks that the process exists. ESRCH means there is none, so the result is true
// only for a positive pid of a process that is gone; a zombie that has not been reaped still
// counts as present.
bool ProcessGone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

// A tile advised like the logon interface advises it, its program being `gatekin`.
struct AdvisedTile {
    // Sets the tile's program from the fake's settings with the given close wait, then advises the
    // provider and the credential with kContext, before any selection.
    explicit AdvisedTile(const FakeGatekin& gatekin, std::uint32_t closeWaitMs = kCloseWaitMs)
        : tile(MakeTile(CPUS_LOGON))
    {
        tile.Concrete().LogonInterface().SetProgram(gatekin.Settings(closeWaitMs));
        EXPECT_EQ(tile.provider->Advise(&providerEvents, kContext), S_OK);
        EXPECT_EQ(tile.credential->Advise(&credentialEvents), S_OK);
    }
    // Unadvising ends any logon that is still running; the first test shows this by finding the
    // program closed afterwards.
    ~AdvisedTile()
    {
        tile.credential->UnAdvise();
        tile.provider->UnAdvise();
    }
    // autoLogon starts TRUE, so a FALSE result shows that SetSelected wrote it.
    BOOL Select()
    {
        BOOL autoLogon = TRUE;
        EXPECT_EQ(tile.credential->SetSelected(&autoLogon), S_OK);
        return autoLogon;
    }
    bool Running() { return tile.Concrete().LogonInterface().IsRunning(); }

    static constexpr UINT_PTR kContext = 0xC0FFEE;
    ProviderEvents providerEvents;
    CredentialEvents credentialEvents;
    Tile tile;
};

class LogonThread : public TileFixture {};

}  // namespace

TEST_F(LogonThread, ReportHandsTheCredentialsToTheTile)
{
    // UTF-8 as the registration window stores it, the report cut across two reads of the pipe.
    const std::string password = "p\xC3\xA4sswr\xC3\xB6rd \xED\x95\x9C\xEA\xB8\x80";
    const std::string line = ReportLine("alice", password);
    FakeGatekin gatekin;
    // The script first writes a line that is not a report, then the report in two pieces 150 ms
    // apart, then lingers. The tile has to skip the noise and join the pieces.
    gatekin.Script("write " + Hex("Can't open file: camera.cfg\n") + "\nsleep 30\nwrite " + Hex(line.substr(0, 40)) +
                   "\nsleep 150\nwrite " + Hex(line.substr(40)) + "\nsleep 5000\n");
    {
        AdvisedTile advised(gatekin);
        // The first selection has no credentials yet, so there is no auto logon; the program is
        // started instead.
        EXPECT_FALSE(advised.Select());
        // changed is signalled when the provider reports a credential change, here once the full
        // report has arrived.
        ASSERT_EQ(advised.providerEvents.changed.Wait(10000), Platform::kWaitSignalled);
        EXPECT_EQ(advised.providerEvents.Contexts(), std::vector<UINT_PTR>{AdvisedTile::kContext});
        EXPECT_EQ(FieldString(*advised.tile.credential, 3), u"alice");
        EXPECT_EQ(FieldString(*advised.tile.credential, 4), u"p\u00E4sswr\u00F6rd \uD55C\uAE00");
        // The logon thread ends once the report is taken, while the program is still sleeping.
        EXPECT_TRUE(WaitFor([&] { return !advised.Running(); }));
        // The logon interface enumerates again: the tile logs on by itself and starts nothing.
        EXPECT_TRUE(advised.Select());
        EXPECT_TRUE(advised.tile.credential->CommandLinkClicked(6) == S_OK);
        EXPECT_FALSE(advised.Running());

        const auto starts = gatekin.Starts();
        ASSERT_EQ(starts.size(), 1u);
        const std::string pid = std::to_string(gatekin.FirstPid());
        // The start record is the pid followed by the arguments "1" and "0".
        EXPECT_EQ(starts[0], pid + " 1 0") << "the command line \" 1 0\"";
        EXPECT_EQ(gatekin.Read("fds." + pid), "0\n1\n2\n") << "only the pipe's write end reaches the program";
    }
    // Unadvising closed the program, which was still showing its result.
    EXPECT_TRUE(gatekin.Has("terminated." + std::to_string(gatekin.FirstPid())));
}

TEST_F(LogonThread, RefusedReportsAreDroppedAndTheNextOneIsTaken)
{
    FakeGatekin gatekin;
    // The first report has an empty user id and the second a password that is not valid UTF-8.
    // Both are dropped, and the third one, carol's, is taken.
    gatekin.Script("write " + Hex(ReportLine("", "pw-0")) + "\nsleep 50\nwrite " + Hex(ReportLine("bob", "\xC0\xAF")) +
                   "\nsleep 50\nwrite " + Hex(ReportLine("carol", "pw-3")) + "\nsleep 5000\n");
    TileTraceLines trace;
    AdvisedTile advised(gatekin);
    advised.Select();
    ASSERT_EQ(advised.providerEvents.changed.Wait(10000), Platform::kWaitSignalled);
    // Only one change is reported, for the report that was taken.
    EXPECT_EQ(advised.providerEvents.Contexts().size(), 1u);
    EXPECT_EQ(FieldString(*advised.tile.credential, 3), u"carol");
    EXPECT_EQ(FieldString(*advised.tile.credential, 4), u"pw-3");
    const std::string lines = trace.Text();
    EXPECT_NE(lines.find("logon: a report with an empty user id was dropped\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("logon: a report whose user id or password is not UTF-8 was dropped\n"), std::string::npos)
        << lines;
    // The trace says why reports were dropped, but never holds a user id or a password.
    for (const char* secret : {"pw-0", "bob", "carol", "pw-3"}) EXPECT_EQ(lines.find(secret), std::string::npos) << lines;
}

TEST_F(LogonThread, NoReportLeavesTheFieldsAndAllowsAnotherAttempt)
{
    struct Row {
        const char* what;
        std::string script;
    };
    const Row rows[] = {
        {"exits without a report", "write " + Hex("no camera\n") + "\nexit 1\n"},
        {"closing marker first", "write " + Hex(")>}?i69d64*@alice@*i69d64?{<(@*p70w77?{<(pw)>}?p70w77*@") + "\n"},
        {"an empty user id", "write " + Hex(ReportLine("", "")) + "\n"},
        {"a password that is not UTF-8", "write " + Hex(ReportLine("alice", "\xED\xA0\x80")) + "\n"},
        {"a user id cut off in the middle of a character", "write " + Hex(ReportLine("al\xC3", "pw")) + "\n"},
    };
    for (const Row& row : rows) {
        FakeGatekin gatekin;
        gatekin.Script(row.script);
        AdvisedTile advised(gatekin);
        advised.Select();
        // In each row the program ends without a usable report, so the thread stops, no change is
        // reported and the fields stay as they were.
        EXPECT_TRUE(WaitFor([&] { return gatekin.Starts().size() == 1 && !advised.Running(); })) << row.what;
        EXPECT_TRUE(advised.providerEvents.Contexts().empty()) << row.what;
        EXPECT_EQ(FieldString(*advised.tile.credential, 3), u"") << row.what;
        // A new selection starts the program a second time, so the failed attempt left the tile
        // ready.
        EXPECT_FALSE(advised.Select()) << row.what << ": the next selection tries again";
        EXPECT_TRUE(WaitFor([&] { return gatekin.Starts().size() == 2 && !advised.Running(); })) << row.what;
    }
}

TEST_F(LogonThread, MissingProgramEndsAtOnceAndLeaksNoDescriptor)
{
    TileTraceLines trace;
    Tile tile = MakeTile(CPUS_LOGON);
    // Descriptors open before the three attempts; failed starts must leave this count unchanged.
    const int before = OpenDescriptorCount();
    for (int attempt = 0; attempt < 3; ++attempt) {
        BOOL autoLogon = TRUE;
        ASSERT_EQ(tile.credential->SetSelected(&autoLogon), S_OK);
        EXPECT_FALSE(autoLogon);
        // The program path here is /nonexistent, as the trace line shows, so each thread ends
        // almost at once and autoLogon is always FALSE.
        EXPECT_TRUE(WaitFor([&] { return !tile.Concrete().LogonInterface().IsRunning(); }, 2000)) << attempt;
    }
    // Once all threads have ended, only the provider and the tile are counted again.
    EXPECT_TRUE(WaitFor([&] { return ObjectCount() == 2; }));  // the threads gave their counts back
    EXPECT_EQ(OpenDescriptorCount(), before);
    EXPECT_NE(trace.Text().find("logon: the authentication program was not started: /nonexistent"), std::string::npos)
        << trace.Text();
}

TEST_F(LogonThread, OnlyATrustedProgramIsStarted)
{
    struct Row {
        const char* what;
        std::function<void(const FakeGatekin&)> change;
        std::string reason;  // empty: the program starts
    };
    namespace fs = std::filesystem;
    // Each row changes the installed fake in one way, and the expected reason closes the trace
    // line. For example, adding group write to a folder of mode 0700 gives the reported 0720.
    const Row rows[] = {
        {"as installed", [](const FakeGatekin&) {}, ""},
        {"a folder writable by its group",
         [](const FakeGatekin& g) { fs::permissions(g.Dir(), fs::perms::group_write, fs::perm_options::add); },
         "writable by group or others (mode 0720)"},
        {"a program that is a link",
         [](const FakeGatekin& g) {
             fs::rename(g.Path(), g.Path() + "-real");
             fs::create_symlink("gatekin-real", g.Path());
         },
         "gatekin: is a symbolic link"},
        {"a library in its folder that others can write",
         [](const FakeGatekin& g) {
             const std::string library = g.Dir() + "/libtarsel.so.0";
             std::ofstream(library) << "not a library";
             fs::permissions(library, fs::perms::owner_read | fs::perms::others_write);
         },
         "libtarsel.so.0: writable by group or others (mode 0402)"},
        {"a program writable by others",
         [](const FakeGatekin& g) { fs::permissions(g.Path(), fs::perms::others_write, fs::perm_options::add); },
         "gatekin: writable by group or others (mode 0757)"},
    };
    for (const Row& row : rows) {
        FakeGatekin gatekin;
        // The program waits up to 20 s for a close request, so in the accepted row it keeps
        // running until the tile is unadvised.
        gatekin.Script("wait-term 20000\n");
        row.change(gatekin);
        TileTraceLines trace;
        AdvisedTile advised(gatekin);
        advised.Select();
        if (row.reason.empty()) {
            EXPECT_TRUE(WaitFor([&] { return gatekin.Starts().size() == 1; })) << row.what;
            EXPECT_EQ(trace.Text(), "") << row.what;
            continue;
        }
        EXPECT_TRUE(WaitFor([&] { return !advised.Running(); })) << row.what;
        EXPECT_TRUE(gatekin.Starts().empty()) << row.what;
        const std::string lines = trace.Text();
        // rfind with position 0 only checks that the trace starts with this prefix.
        EXPECT_EQ(lines.rfind("logon: the authentication program was not started: ", 0), 0u) << row.what << "\n" << lines;
        EXPECT_NE(lines.find(row.reason + "\n"), std::string::npos) << row.what << "\n" << lines;
    }
}

TEST_F(LogonThread, ASelectionWhileTheLastLogonWindsDownStartsTheNextOneWhenItEnds)
{
    // The program ignores the close request and the tile gives it 20 s: the old logon winds down
    // until the test ends that program itself.
    struct Row {
        const char* what;
        std::function<void(AdvisedTile&)> meanwhile;
        bool startsAgain;
    };
    const Row rows[] = {
        {"nothing else happens", [](AdvisedTile&) {}, true},
        {"deselected again", [](AdvisedTile& a) { EXPECT_EQ(a.tile.credential->SetDeselected(), S_OK); }, false},
        {"a report was taken", [](AdvisedTile& a) { EXPECT_TRUE(a.tile.Concrete().ReceiveLogon("bob", "pw")); }, false},
    };
    for (const Row& row : rows) {
        FakeGatekin gatekin;
        // This first program ignores close requests and touches "ready" once it runs. The 20000 ms
        // close wait keeps the old logon winding down for the rest of the row.
        gatekin.Script("ignore-term\ntouch ready\nsleep 30000\n");
        AdvisedTile advised(gatekin, 20000);
        advised.Select();
        ASSERT_TRUE(WaitFor([&] { return gatekin.Has("ready"); })) << row.what;
        const pid_t first = gatekin.FirstPid();
        // Later starts run this script, so any second program closes when asked at the end of the
        // row.
        gatekin.Script("wait-term 20000\n");  // the next program closes when asked

        EXPECT_EQ(advised.tile.credential->SetDeselected(), S_OK);
        // A selection during the wind-down returns at once with no auto logon. Any next start
        // waits until the old program ends.
        EXPECT_FALSE(advised.Select()) << row.what;
        // The caller did not wait for the old program: it is still there.
        EXPECT_FALSE(ProcessGone(first)) << row.what;
        EXPECT_TRUE(advised.Running()) << row.what;
        // Deselecting again or taking a report cancels the waiting start; when neither happens,
        // the start goes ahead.
        row.meanwhile(advised);

        // Killing the first program ends the old logon, so the waiting start, if any, can go
        // ahead.
        ASSERT_EQ(::kill(first, SIGKILL), 0) << row.what;
        if (row.startsAgain) {
            EXPECT_TRUE(WaitFor([&] { return gatekin.Starts().size() == 2; }, 10000)) << row.what;
            EXPECT_TRUE(advised.Running()) << row.what;
        } else {
            EXPECT_TRUE(WaitFor([&] { return !advised.Running(); }, 10000)) << row.what;
            EXPECT_EQ(gatekin.Starts().size(), 1u) << row.what;
        }
    }
}

TEST_F(LogonThread, AThreadThatCannotStartLeavesTheTileReadyForTheNextSelection)
{
    FakeGatekin gatekin;
    gatekin.Script("wait-term 20000\n");
    AdvisedTile advised(gatekin);
    // The next thread start fails. SetSelected still returns S_OK with no auto logon, and the tile
    // undoes its running state.
    Platform::FailNextThreadStarts(1);
    BOOL autoLogon = TRUE;
    EXPECT_EQ(advised.tile.credential->SetSelected(&autoLogon), S_OK);
    EXPECT_FALSE(autoLogon);
    EXPECT_FALSE(advised.Running()) << "the running flag is cleared";
    EXPECT_EQ(ObjectCount(), 2) << "the thread's count and reference are given back";
    EXPECT_TRUE(gatekin.Starts().empty());

    advised.Select();
    EXPECT_TRUE(WaitFor([&] { return gatekin.Starts().size() == 1; })) << "the next selection starts the program";
    EXPECT_EQ(advised.tile.credential->SetDeselected(), S_OK);
    EXPECT_TRUE(WaitFor([&] { return !advised.Running(); }));
}

TEST_F(LogonThread, OneThreadAtATimeAndTheLibraryStaysLoaded)
{
    FakeGatekin gatekin;
    gatekin.Script("wait-term 20000\n");
    AdvisedTile advised(gatekin);
    advised.Select();
    ASSERT_TRUE(WaitFor([&] { return gatekin.Starts().size() == 1; }));
    // A second selection and a command link click while a program runs start nothing more.
    advised.Select();
    EXPECT_EQ(advised.tile.credential->CommandLinkClicked(6), S_OK);
    EXPECT_TRUE(advised.Running());

    // The running thread counts: the library must not be unloaded under it.
    EXPECT_EQ(ObjectCount(), 3) << "provider, tile and logon thread";

    // Gives a second program time to appear, if one were wrongly started, before the starts are
    // counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(gatekin.Starts().size(), 1u) << "no second program while one runs";

    // Deselection closes the program by its path; the thread ends with it.
    EXPECT_EQ(advised.tile.credential->SetDeselected(), S_OK);
    EXPECT_TRUE(WaitFor([&] { return !advised.Running(); }));
    EXPECT_TRUE(gatekin.Has("terminated." + std::to_string(gatekin.FirstPid())));
    EXPECT_EQ(ObjectCount(), 2);
}

TEST_F(LogonThread, ProgramIgnoringTheCloseRequestIsEndedWithinTheBound)
{
    FakeGatekin gatekin;
    gatekin.Script("ignore-term\ntouch ready\nsleep 60000\n");
    // A 200 ms close wait, against a program that ignores the close request and would otherwise
    // sleep for a minute.
    AdvisedTile advised(gatekin, 200);
    advised.Select();
    ASSERT_TRUE(WaitFor([&] { return gatekin.Has("ready"); }));
    const pid_t pid = gatekin.FirstPid();

    const auto start = std::chrono::steady_clock::now();
    // UnAdvise returns only once the program is gone: when the close wait passes with no exit, the
    // program is ended and reaped, within the bound checked below.
    EXPECT_EQ(advised.tile.credential->UnAdvise(), S_OK);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(advised.Running());
    EXPECT_TRUE(ProcessGone(pid)) << "ended and reaped";
    EXPECT_TRUE(gatekin.Has("ignored." + std::to_string(pid)));
    // Its bound is the close wait and kKillWaitMs; allowed more here, yet far less than the program's own minute.
    EXPECT_LT(waited, Corvane::testsupport::WaitBound(std::chrono::milliseconds(200 + kKillWaitMs + 4000)));
}

TEST_F(LogonThread, ReleasingTheProviderStopsTheLogon)
{
    FakeGatekin gatekin;
    gatekin.Script("wait-term 20000\n");
    ProviderEvents events;
    pid_t pid = 0;
    {
        // A tile for the unlock scenario. Selecting it starts the program, whatever value
        // autoLogon held before.
        Tile tile = MakeTile(CPUS_UNLOCK_WORKSTATION);
        tile.Concrete().LogonInterface().SetProgram(gatekin.Settings());
        ASSERT_EQ(tile.provider->Advise(&events, 1), S_OK);
        BOOL autoLogon = FALSE;
        tile.credential->SetSelected(&autoLogon);
        ASSERT_TRUE(WaitFor([&] { return gatekin.Starts().size() == 1; }));
        pid = gatekin.FirstPid();
        // No UnAdvise: the logon interface just lets everything go.
    }
    // Dropping the provider and the tile without UnAdvise still ends the program and releases the
    // events, whose count is 0.
    EXPECT_TRUE(ProcessGone(pid));
    EXPECT_EQ(events.Count(), 0u);
}

TEST_F(LogonThread, CloseAuthProgramClosesOnlyTheCopyAtTheInstallPath)
{
    FakeGatekin installed, elsewhere;
    installed.Script("wait-term 20000\n");
    elsewhere.Script("wait-term 20000\n");
    Platform::Process::PipedChild first, second;
    // StartAuthProgram returns an empty text on success. Two copies of the fake run from different
    // paths.
    ASSERT_EQ(StartAuthProgram(installed.Path(), &first), "");
    ASSERT_EQ(StartAuthProgram(elsewhere.Path(), &second), "");
    ASSERT_TRUE(WaitFor([&] { return installed.Starts().size() == 1 && elsewhere.Starts().size() == 1; }));

    // CloseAuthProgram picks programs by their path, so only the copy at the installed path gets
    // the close request; the other is still running 50 ms later.
    CloseAuthProgram(installed.Path());
    EXPECT_TRUE(first.child->WaitForExit(5000));
    EXPECT_TRUE(installed.Has("terminated." + std::to_string(first.child->Pid())));
    EXPECT_FALSE(second.child->WaitForExit(50));
    // A path at which no program runs is simply passed over.
    CloseAuthProgram("/nonexistent/gatekin");  // nothing to close
    // The second copy is ended directly, with 1000 ms allowed for it to exit.
    EndChild(*second.child, 1000);
    EXPECT_TRUE(second.child->HasExited());
}

TEST(AuthProgram, InstallPathAndArguments)
{
    EXPECT_STREQ(DefaultAuthProgramPath(), LOGTILE_GATEKIN_PATH);
    EXPECT_EQ(AuthProgramSettings{}.path, LOGTILE_GATEKIN_PATH);
    // The arguments "1" and "0", the same ones the first test finds in the start record.
    EXPECT_EQ(AuthProgramArguments(), (std::vector<std::string>{"1", "0"}));
}
