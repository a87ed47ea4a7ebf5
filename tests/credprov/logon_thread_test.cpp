// The logon thread against a scripted stand-in for the authentication program.
#include "tile_test_support.h"

#include <signal.h>

#include "credprov/auth_program.h"
#include "platform/os/thread.h"
#include "platform/process/spawn.h"

using namespace TileTest;
using Corvane::testsupport::OpenDescriptorCount;

namespace {

bool ProcessGone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

// A tile advised like the logon interface advises it, its program being `gatekin`.
struct AdvisedTile {
    explicit AdvisedTile(const FakeGatekin& gatekin, std::uint32_t closeWaitMs = kCloseWaitMs)
        : tile(MakeTile(CPUS_LOGON))
    {
        tile.Concrete().LogonInterface().SetProgram(gatekin.Settings(closeWaitMs));
        EXPECT_EQ(tile.provider->Advise(&providerEvents, kContext), S_OK);
        EXPECT_EQ(tile.credential->Advise(&credentialEvents), S_OK);
    }
    ~AdvisedTile()
    {
        tile.credential->UnAdvise();
        tile.provider->UnAdvise();
    }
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
    FakeGatekin gatekin;
    gatekin.Script("write " + Hex("Can't open file: camera.cfg\n") + "\nsleep 30\nwrite " +
                   Hex(ReportLine("alice", "s3cret\xE9")) + "\nsleep 5000\n");
    {
        AdvisedTile advised(gatekin);
        EXPECT_FALSE(advised.Select());
        ASSERT_EQ(advised.providerEvents.changed.Wait(10000), Platform::kWaitSignalled);
        EXPECT_EQ(advised.providerEvents.Contexts(), std::vector<UINT_PTR>{AdvisedTile::kContext});
        EXPECT_EQ(FieldString(*advised.tile.credential, 3), u"alice");
        EXPECT_EQ(FieldString(*advised.tile.credential, 4), u"s3cret\xFFE9");
        EXPECT_TRUE(WaitFor([&] { return !advised.Running(); }));
        // The logon interface enumerates again: the tile logs on by itself and starts nothing.
        EXPECT_TRUE(advised.Select());
        EXPECT_TRUE(advised.tile.credential->CommandLinkClicked(6) == S_OK);
        EXPECT_FALSE(advised.Running());

        const auto starts = gatekin.Starts();
        ASSERT_EQ(starts.size(), 1u);
        const std::string pid = std::to_string(gatekin.FirstPid());
        EXPECT_EQ(starts[0], pid + " 1 0") << "the command line \" 1 0\"";
        EXPECT_EQ(gatekin.Read("fds." + pid), "0\n1\n2\n") << "only the pipe's write end reaches the program";
    }
    // Unadvising closed the program, which was still showing its result.
    EXPECT_TRUE(gatekin.Has("terminated." + std::to_string(gatekin.FirstPid())));
}

TEST_F(LogonThread, NoReportLeavesTheFieldsAndAllowsAnotherAttempt)
{
    struct Row {
        const char* what;
        std::string script;
    };
    const std::string line = ReportLine("alice", "pw");
    const Row rows[] = {
        {"exits without a report", "write " + Hex("no camera\n") + "\nexit 1\n"},
        {"report split over two reads",
         "write " + Hex(line.substr(0, 20)) + "\nsleep 150\nwrite " + Hex(line.substr(20)) + "\nsleep 100\n"},
        {"closing marker first", "write " + Hex(")>}?i69d64*@alice@*i69d64?{<(@*p70w77?{<(pw)>}?p70w77*@") + "\n"},
    };
    for (const Row& row : rows) {
        FakeGatekin gatekin;
        gatekin.Script(row.script);
        AdvisedTile advised(gatekin);
        advised.Select();
        EXPECT_TRUE(WaitFor([&] { return gatekin.Starts().size() == 1 && !advised.Running(); })) << row.what;
        EXPECT_TRUE(advised.providerEvents.Contexts().empty()) << row.what;
        EXPECT_EQ(FieldString(*advised.tile.credential, 3), u"") << row.what;
        EXPECT_FALSE(advised.Select()) << row.what << ": the next selection tries again";
        EXPECT_TRUE(WaitFor([&] { return gatekin.Starts().size() == 2 && !advised.Running(); })) << row.what;
    }
}

TEST_F(LogonThread, MissingProgramEndsAtOnceAndLeaksNoDescriptor)
{
    Tile tile = MakeTile(CPUS_LOGON);
    const int before = OpenDescriptorCount();
    for (int attempt = 0; attempt < 3; ++attempt) {
        BOOL autoLogon = TRUE;
        ASSERT_EQ(tile.credential->SetSelected(&autoLogon), S_OK);
        EXPECT_FALSE(autoLogon);
        EXPECT_TRUE(WaitFor([&] { return !tile.Concrete().LogonInterface().IsRunning(); }, 2000)) << attempt;
    }
    EXPECT_TRUE(WaitFor([&] { return ObjectCount() == 2; }));  // the threads gave their counts back
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(LogonThread, AThreadThatCannotStartLeavesTheTileReadyForTheNextSelection)
{
    FakeGatekin gatekin;
    gatekin.Script("wait-term 20000\n");
    AdvisedTile advised(gatekin);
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
    advised.Select();
    EXPECT_EQ(advised.tile.credential->CommandLinkClicked(6), S_OK);
    EXPECT_TRUE(advised.Running());

    // The running thread counts: the library must not be unloaded under it.
    EXPECT_EQ(ObjectCount(), 3) << "provider, tile and logon thread";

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
    gatekin.Script("ignore-term\ntouch ready\nsleep 20000\n");
    AdvisedTile advised(gatekin, 200);
    advised.Select();
    ASSERT_TRUE(WaitFor([&] { return gatekin.Has("ready"); }));
    const pid_t pid = gatekin.FirstPid();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(advised.tile.credential->UnAdvise(), S_OK);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(advised.Running());
    EXPECT_TRUE(ProcessGone(pid)) << "ended and reaped";
    EXPECT_TRUE(gatekin.Has("ignored." + std::to_string(pid)));
    EXPECT_LT(waited, std::chrono::milliseconds(200 + kKillWaitMs + 1000));
}

TEST_F(LogonThread, ReleasingTheProviderStopsTheLogon)
{
    FakeGatekin gatekin;
    gatekin.Script("wait-term 20000\n");
    ProviderEvents events;
    pid_t pid = 0;
    {
        Tile tile = MakeTile(CPUS_UNLOCK_WORKSTATION);
        tile.Concrete().LogonInterface().SetProgram(gatekin.Settings());
        ASSERT_EQ(tile.provider->Advise(&events, 1), S_OK);
        BOOL autoLogon = FALSE;
        tile.credential->SetSelected(&autoLogon);
        ASSERT_TRUE(WaitFor([&] { return gatekin.Starts().size() == 1; }));
        pid = gatekin.FirstPid();
        // No UnAdvise: the logon interface just lets everything go.
    }
    EXPECT_TRUE(ProcessGone(pid));
    EXPECT_EQ(events.Count(), 0u);
}

TEST_F(LogonThread, CloseAuthProgramClosesOnlyTheCopyAtTheInstallPath)
{
    FakeGatekin installed, elsewhere;
    installed.Script("wait-term 20000\n");
    elsewhere.Script("wait-term 20000\n");
    Platform::Process::PipedChild first, second;
    ASSERT_EQ(StartAuthProgram(installed.Path(), &first), 0);
    ASSERT_EQ(StartAuthProgram(elsewhere.Path(), &second), 0);
    ASSERT_TRUE(WaitFor([&] { return installed.Starts().size() == 1 && elsewhere.Starts().size() == 1; }));

    CloseAuthProgram(installed.Path());
    EXPECT_TRUE(first.child->WaitForExit(5000));
    EXPECT_TRUE(installed.Has("terminated." + std::to_string(first.child->Pid())));
    EXPECT_FALSE(second.child->WaitForExit(50));
    CloseAuthProgram("/nonexistent/gatekin");  // nothing to close
    EndChild(*second.child, 1000);
    EXPECT_TRUE(second.child->HasExited());
}

TEST(AuthProgram, InstallPathAndArguments)
{
    EXPECT_STREQ(DefaultAuthProgramPath(), LOGTILE_GATEKIN_PATH);
    EXPECT_EQ(AuthProgramSettings{}.path, LOGTILE_GATEKIN_PATH);
    EXPECT_EQ(AuthProgramArguments(), (std::vector<std::string>{"1", "0"}));
}
