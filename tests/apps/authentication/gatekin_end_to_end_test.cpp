// The authentication program end to end over the real engine and the simulated camera showing a synthetic
// eye: the eye is enrolled through the program's own enrolment mode, registered as the registration
// program stores it, and then authenticated and reported once.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "apps/common/frm_auth.h"
#include "bridge/iris_util.h"
#include "bridge/registration_file.h"
#include "platform/btlib/data_recorder.h"
#include "testsupport/process_ticks.h"
#include "tests/apps/authentication/gatekin_install.h"
#include "tests/apps/authentication/program_run.h"

using namespace GatekinTest;
using namespace BT_Lib::IRIS;
using IRIS_App::frmAuth;
using Platform::Btlib::Data_Recorder;
using Platform::Btlib::S_Rec_Data;

namespace {

constexpr std::uint32_t kEnrolledEye = 21;
constexpr std::uint32_t kOtherEye = 22;
// Bounds, not expectations: capture and template making take far less on any machine, also instrumented.
constexpr auto kCaptureBound = 180s;
constexpr std::uint32_t kCloseBoundMs = 10000;

const char* const kPassword = "s3cret 비번";

std::string LogonReport(const std::string& id, const std::string& password)
{
    return std::string(IRIS_Util::S_ID_MARK) + id + IRIS_Util::E_ID_MARK + IRIS_Util::S_PW_MARK + password +
           IRIS_Util::E_PW_MARK;
}

// The text between `open` and `close` in `line`; empty when they are not there in that order.
std::string Between(const std::string& line, const char* open, const char* close)
{
    const std::size_t start = line.find(open);
    if (start == std::string::npos) return {};
    const std::size_t from = start + std::strlen(open);
    const std::size_t end = line.find(close, from);
    return end == std::string::npos ? std::string() : line.substr(from, end - from);
}

void UseFrames(std::uint32_t eye) { ::setenv("IRIS_SIM_FRAMES", ("synthetic:" + std::to_string(eye)).c_str(), 1); }

// CPU time, in clock ticks, the engine's capture-listener thread of `pid` has used so far (-1: not found).
long ListenerTicks(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(tasks.c_str()), &::closedir);
    if (!dir) return -1;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("capture listen", 0) != 0) continue;
        return Corvane::testsupport::ProcessCpuTicks(tasks + "/" + entry->d_name + "/stat");
    }
    return -1;
}

// One installation for the suite, with the eye enrolled once.
class GatekinEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("IRIS_CAMERA", "sim", 1);
        s_install = new GatekinInstall();
        UseFrames(kEnrolledEye);
        PipedChild enrol = s_install->Start({"2", "0"});
        const std::vector<std::string> reads = ReadsUntilLines(enrol, 1, kCaptureBound);
        std::string line;
        for (const std::string& read : reads) line += read;
        s_enrolment = line;
        // The enrolment window closes a second after its report, and with it the program.
        if (enrol.child->WaitForExit(kCloseBoundMs)) s_enrolExit = enrol.child->WaitStatus();
        s_ticket = IRIS_Util::ToBytes(Between(line, IRIS_Util::S_TC_MARK, IRIS_Util::E_TC_MARK));
        s_receipt = IRIS_Util::ToBytes(Between(line, IRIS_Util::S_RC_MARK, IRIS_Util::E_RC_MARK));
    }
    static void TearDownTestSuite()
    {
        delete s_install;
        s_install = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_ticket && s_receipt) << "enrolment report: " << s_enrolment;
        IRIS_Util::Set_Seed_File_Path(s_install->KeyPath());
    }
    void TearDown() override { IRIS_Util::Set_Seed_File_Path(""); }

    // Registers the enrolled eye under `count` ids ("user0", "user1", ...; the first is "alice"), as the
    // registration program stores them.
    static void Register(int count)
    {
        std::vector<S_Rec_Data> records;
        for (int i = 0; i < count; ++i) {
            S_IRIS_Info r;
            r.Usr_ID = i == 0 ? std::string("alice") : "user" + std::to_string(i);
            S_Credentials credentials = frmAuth::Encrypt(r.Usr_ID, std::string(kPassword));
            r.Win_UID = std::move(credentials.Id);
            r.Win_UPW = std::move(credentials.Password);
            r.L_Tckt = s_ticket;
            r.L_Rcpt = s_receipt;
            records.push_back(S_Rec_Data{i, Data_Recorder::Now(), *IRIS_Util::Convert_Object_To_Bytes(r)});
        }
        std::string reason;
        const auto key = BT_Lib::IRIS::Registration_File::Text_Key(frmAuth::SEED_SELECTOR, frmAuth::SEED_CODE);
        ASSERT_TRUE(Data_Recorder::Write_All(s_install->DataPath(), records, key, &reason)) << reason;
    }

    static GatekinInstall* s_install;
    static std::string s_enrolment;
    static int s_enrolExit;
    static NullableBytes s_ticket, s_receipt;
};

GatekinInstall* GatekinEndToEnd::s_install = nullptr;
std::string GatekinEndToEnd::s_enrolment;
int GatekinEndToEnd::s_enrolExit = -1;
NullableBytes GatekinEndToEnd::s_ticket, GatekinEndToEnd::s_receipt;

}  // namespace

TEST_F(GatekinEndToEnd, EnrolmentReportsTicketAndReceiptOnceAndEnds)
{
    EXPECT_EQ(s_ticket->size(), 304u);
    EXPECT_EQ(s_receipt->size(), 320u);
    EXPECT_EQ(s_enrolment.size(), 12u * 4 + 608 + 640 + 1) << "one line";
    EXPECT_TRUE(WIFEXITED(s_enrolExit) && WEXITSTATUS(s_enrolExit) == 0) << s_enrolExit;
}

TEST_F(GatekinEndToEnd, TheRegisteredEyeIsReportedOnceWithTheDecipheredCredentials)
{
    Register(1);
    UseFrames(kEnrolledEye);
    PipedChild logon = s_install->Start({"1", "0"});
    const std::vector<std::string> reads = ReadsUntilLines(logon, 1, kCaptureBound);
    ASSERT_EQ(reads.size(), 1u) << "the logon tile parses each read on its own: the line comes in one";
    EXPECT_EQ(reads[0], LogonReport("alice", kPassword) + "\n");
    ASSERT_TRUE(logon.child->WaitForExit(kCloseBoundMs)) << "the window closes a second after its report";
    EXPECT_TRUE(ExitedWith(logon, 0));
    EXPECT_EQ(ReadUntilEnd(logon, 1s), "") << "exactly one report";
}

// As the logon tile does once it has the report: it lets go of the pipe and asks the program to close, twice
// (on deselection and on unadvising). The window's and the reader watch's tests hold that the result keeps its
// second first; here the whole program goes that way and ends normally, having reported once.
TEST_F(GatekinEndToEnd, ReleasedRightAfterItsReportTheProgramEndsInOrder)
{
    Register(1);
    UseFrames(kEnrolledEye);
    PipedChild logon = s_install->Start({"1", "0"});
    const std::vector<std::string> reads = ReadsUntilLines(logon, 1, kCaptureBound);
    logon.readEnd.Reset();
    EXPECT_TRUE(logon.child->RequestClose());
    EXPECT_TRUE(logon.child->RequestClose());
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0], LogonReport("alice", kPassword) + "\n");
    const bool ended = logon.child->WaitForExit(kCloseBoundMs);
    if (!ended) logon.child->Terminate();
    ASSERT_TRUE(ended) << "the window closes a second after its report";
    EXPECT_TRUE(ExitedWith(logon, 0)) << logon.child->WaitStatus();
}

TEST_F(GatekinEndToEnd, TheCloseRequestDuringADeliveryEndsTheProgramPromptly)
{
    // Many registrations of the enrolled eye and another eye in front of the camera: each delivery keeps
    // the engine's thread comparing for a while, and no comparison matches.
    Register(5000);
    UseFrames(kOtherEye);
    PipedChild logon = s_install->Start({"1", "0"});
    const pid_t pid = logon.child->Pid();
    ASSERT_TRUE(WaitUntilClosable(pid, 60s));
    // Wait until the engine's listener thread is busy comparing a delivered template.
    const auto deadline = std::chrono::steady_clock::now() + kCaptureBound;
    long ticks = 0;
    // (Between deliveries it waits without using the processor; 30 ms of it is well inside the comparisons.)
    while ((ticks = ListenerTicks(pid)) < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    ASSERT_GE(ticks, 3) << "no delivery seen";
    ASSERT_TRUE(logon.child->RequestClose());
    ASSERT_TRUE(logon.child->WaitForExit(kCloseBoundMs));
    EXPECT_TRUE(ExitedWith(logon, 0)) << logon.child->WaitStatus();
    EXPECT_EQ(ReadUntilEnd(logon, 1s), "") << "another eye is never reported";
}

// Someone tests an eye from a shell: on a terminal the account's id and password are never written, and one
// verdict line says which registration matched, or that none did.
TEST_F(GatekinEndToEnd, OnATerminalTheReportIsWithheldAndAVerdictSaysWhoMatched)
{
    Register(1);
    const struct {
        std::uint32_t eye;
        const char* verdict;
        bool endsByItself;  // a match closes the window; a miss retries until the program is closed
    } rows[] = {
        {kEnrolledEye, "gatekin: verdict: the eye matched the registration \"alice\"", true},
        {kOtherEye, "gatekin: verdict: no registration matched the eye", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.eye);
        UseFrames(row.eye);
        CTerminalRun gatekin(s_install->Program(), {"1", "0"});
        ASSERT_TRUE(gatekin.WaitForText(row.verdict, kCaptureBound)) << gatekin.Seen();
        if (!row.endsByItself) {
            EXPECT_TRUE(gatekin.Signal(SIGTERM));
        }
        ASSERT_TRUE(gatekin.WaitForExit(std::chrono::milliseconds(kCloseBoundMs))) << gatekin.Seen();
        EXPECT_EQ(gatekin.ExitStatus(), 0) << gatekin.Seen();
        if (row.endsByItself) {
            EXPECT_NE(gatekin.Seen().find("standard output is a terminal; the report is withheld"), std::string::npos)
                << gatekin.Seen();
        }
        for (const char* secret : {IRIS_Util::S_ID_MARK, IRIS_Util::S_PW_MARK, kPassword})
            EXPECT_EQ(gatekin.Seen().find(secret), std::string::npos) << gatekin.Seen();
    }
}
