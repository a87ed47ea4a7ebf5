// The authentication window driven offscreen over a fake engine: its look, the report of each mode, the
// retry after a miss, camera failures and removal, and registrations that cannot be read.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <thread>

#include "apps/common/auth_texts.h"
#include "bridge/unusable_told.h"
#include "platform/forms/picture_box.h"
#include "testsupport/file_bytes.h"
#include "tests/apps/common/auth_window_support.h"
#include "tests/template/enrolment_pair.h"
#include "testsupport/synthetic_eye.h"
#include "testsupport/wait_bound.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace AuthWindowTests {

using namespace AuthTest;
namespace Text = IRIS_App::AuthText;
using Platform::Forms::Color;
using Platform::Forms::FormBorderStyle;
using Platform::Forms::PictureBox;

namespace {

const ByteArray kMatch(7536, 0x4D);

// Every comparison of a ticket filled with `winner` matches with `score`; the others do not.
Corvane::testsupport::CFakeVextor3Engine::CompareScript MatchTicket(std::uint8_t winner, double score = 0.11)
{
    return [winner, score](const Corvane::testsupport::FakeCompareCall& call, double* out) {
        if (call.ticket.at(0) != winner) return static_cast<int>(VEXTOR3_E_NO_MATCH);
        *out = score;
        return static_cast<int>(VEXTOR3_OK);
    };
}

std::string LogonReport(const std::string& id, const std::string& password)
{
    return std::string(IRIS_Util::S_ID_MARK) + id + IRIS_Util::E_ID_MARK + IRIS_Util::S_PW_MARK + password +
           IRIS_Util::E_PW_MARK;
}

// The synthetic eye as the camera sends it: 24-bit BGR, rows bottom-up.
std::vector<std::uint8_t> EyeFrame(std::uint32_t seed)
{
    using namespace Corvane::testsupport;
    const GreyImage eye = MakeSyntheticEye(EyeOf(seed));
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(eye.width) * eye.height * 3);
    for (int y = 0; y < eye.height; ++y)
        for (int x = 0; x < eye.width; ++x) {
            std::uint8_t* p = &bgr[(static_cast<std::size_t>(eye.height - 1 - y) * eye.width + x) * 3];
            p[0] = p[1] = p[2] = eye.at(x, y);
        }
    return bgr;
}

class AuthWindow : public AuthWindowTest {};

}  // namespace

TEST_F(AuthWindow, LayoutPlacementAndTitleByMode)
{
    WriteRegistrations({Registration("alice", "pw-a", 1)});
    const struct {
        const char* mode;
        const char* suffix;
    } rows[] = {{"0", " - 사용자 인증"}, {"1", " - 사용자 인증"}, {"2", " - 홍채 등록"}, {"3", " - 홍채 비교"}, {"9", " - 사용자 인증"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        frmAuth& window = Open({row.mode});
        EXPECT_EQ(window.Text(), std::string("홍채인식(VEXTOR)") + row.suffix);
        m_window.reset();
    }

    frmAuth& window = Open({"1", "0"});
    EXPECT_EQ(window.Width(), 640);
    EXPECT_EQ(window.Height(), 380);
    EXPECT_EQ(window.BorderStyle(), FormBorderStyle::FixedToolWindow);
    EXPECT_EQ(window.GetFont().family, "맑은 고딕");
    EXPECT_EQ(window.GetFont().points, 9.0);
    auto* picCam = Platform::Forms::FindControl<PictureBox>(window, "picCam");
    ASSERT_NE(picCam, nullptr);
    EXPECT_EQ(picCam->Bounds(), (Platform::Forms::Rectangle{0, -100, 640, 480}));
    EXPECT_EQ(m_fake.LastCreate().hWnd, static_cast<Platform::Capture::IPreviewTarget*>(picCam)) << "the preview target";
    Platform::Forms::Label& label = Label();
    EXPECT_EQ(label.Parent(), picCam);
    EXPECT_EQ(label.GetFont(), (Platform::Forms::Font{"맑은 고딕", 36.0, true}));
    EXPECT_EQ(label.ForeColor(), Color::Green());
    EXPECT_TRUE(label.BackColor().IsTransparent());
    EXPECT_EQ(label.TextAlign(), Platform::Forms::ContentAlignment::MiddleCenter);
    // On the preview, left edge 0 and the preview's width; one 64-pixel line of its face, whose top edge lies
    // at half the window's height plus half its own: 190 + 32.
    EXPECT_EQ(label.Bounds(), (Platform::Forms::Rectangle{0, 222, 640, 64}));
    EXPECT_FALSE(label.Visible());
    EXPECT_EQ(Timer().Interval(), 100);

    window.Show();
    const Platform::Forms::Rectangle screen = Application::PrimaryScreen();
    EXPECT_EQ(window.Location(), (Platform::Forms::Point{screen.x + screen.width / 2 - 320, screen.y}));
    EXPECT_TRUE(window.TopMost());
}

TEST_F(AuthWindow, TheTimerRunsFromConstruction)
{
    m_window = std::make_unique<frmAuth>(std::vector<std::string>{"1"}, nullptr, Services());
    EXPECT_TRUE(Timer().Enabled());
}

TEST_F(AuthWindow, ModeOneReportsTheMatchedCredentialsOnceAndCloses)
{
    WriteRegistrations({Registration("alice", "pw-a", 1), Registration("bob", "p@ss 한글", 2)});
    m_fake.SetCompare(MatchTicket(2));
    frmAuth& window = Open({"1", "0"});
    EXPECT_EQ(m_fake.Calls(), (std::vector<std::string>{"Create", "Start(1,1)"}));
    ASSERT_TRUE(m_fake.DeliverMatch(kMatch));
    Handle();

    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0], LogonReport("bob", "p@ss 한글")) << "six pieces, nothing between them";
    EXPECT_EQ(Shown(), Text::kAuthenticated);
    EXPECT_TRUE(window.Reported());
    EXPECT_TRUE(window.Closing());
    EXPECT_EQ(m_exits, 0);

    Tick();
    EXPECT_EQ(m_waits, std::vector<std::uint32_t>{1000});
    EXPECT_TRUE(window.IsClosed());
    EXPECT_EQ(m_exits, 1) << "closing ends the program";
    EXPECT_EQ(m_fake.Calls().back(), "Destroy");
    EXPECT_EQ(m_reports.size(), 1u);
    EXPECT_TRUE(m_problems.empty());
}

TEST_F(AuthWindow, OptionTwoFiftyFiveClosesWithoutEndingTheProgram)
{
    WriteRegistrations({Registration("alice", "pw-a", 1)});
    m_fake.SetCompare(MatchTicket(1));
    frmAuth& window = Open({"0", "0", "255"});
    ASSERT_TRUE(m_fake.DeliverMatch(kMatch));
    Handle();
    Tick();
    EXPECT_TRUE(window.IsClosed());
    EXPECT_EQ(m_exits, 0);
}

TEST_F(AuthWindow, NoMatchShowsUnregisteredThenRetries)
{
    WriteRegistrations({Registration("alice", "pw-a", 1)});
    frmAuth& window = Open({"1"});
    ASSERT_TRUE(m_fake.DeliverMatch(kMatch));
    Handle();
    EXPECT_TRUE(m_reports.empty());
    EXPECT_EQ(Shown(), Text::kUnregistered);
    EXPECT_FALSE(window.Closing());

    m_fake.ClearCalls();
    Tick();
    EXPECT_FALSE(window.IsClosed());
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(m_fake.Calls(), (std::vector<std::string>{"Destroy", "Create", "Start(1,1)"}));
    EXPECT_FALSE(window.Reported());

    // The next attempt matches.
    m_fake.SetCompare(MatchTicket(1));
    ASSERT_TRUE(m_fake.DeliverMatch(kMatch));
    Handle();
    EXPECT_EQ(m_reports, std::vector<std::string>{LogonReport("alice", "pw-a")});
    Tick();
    EXPECT_TRUE(window.IsClosed());
}

// A close request from outside (the logon tile asks right after it has taken the report, and again when it
// lets go) leaves a result the window closes on by itself its second: the window closes after its wait, by
// itself. Anything else closes at once; after a miss the window would only open the camera again.
TEST_F(AuthWindow, ACloseRequestWaitsOnlyForAResultTheWindowClosesOnByItself)
{
    const auto deliver = [this](std::uint8_t winner) {
        m_fake.SetCompare(MatchTicket(winner));
        ASSERT_TRUE(m_fake.DeliverMatch(kMatch));
        Handle();
    };
    const struct {
        const char* what;
        bool registered;
        int create;                     // the engine's answer to Create
        std::function<void()> arrange;  // after the window is open
        std::string shown;
        bool waits;
        std::vector<std::string> calls;  // the engine's, from the window's start to its close
    } rows[] = {
        {"capturing", true, VEXTOR3_OK, [] {}, "", false, {"Create", "Start(1,1)", "Destroy"}},
        {"a match shown", true, VEXTOR3_OK, [&] { deliver(1); }, Text::kAuthenticated, true,
         {"Create", "Start(1,1)", "Destroy"}},
        {"a miss shown", true, VEXTOR3_OK, [&] { deliver(2); }, Text::kUnregistered, false,
         {"Create", "Start(1,1)", "Destroy"}},
        {"a camera that could not open", true, VEXTOR3_E_NOT_READY, [] {}, Text::kCameraInitFailed, true, {"Create"}},
        {"nothing registered", false, VEXTOR3_OK, [] {}, Text::kNoRegistrations, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.registered) WriteRegistrations({Registration("alice", "pw-a", 1)});
        m_fake.SetCreateResult(row.create);
        frmAuth& window = Open({"1", "0"});
        row.arrange();
        ASSERT_EQ(Shown(), row.shown);
        EXPECT_EQ(window.Closes_By_Itself(), row.waits);

        window.Request_Close();
        window.Request_Close();
        EXPECT_TRUE(m_waits.empty());
        EXPECT_EQ(window.IsClosed(), !row.waits);
        if (row.waits) {
            EXPECT_EQ(Shown(), row.shown) << "shown until the window's own close";
            Tick();
            EXPECT_EQ(m_waits, std::vector<std::uint32_t>{1000});
            EXPECT_TRUE(window.IsClosed()) << "closed by itself after its wait";
        }
        EXPECT_EQ(m_exits, 1) << "one close, which ends the program";
        EXPECT_EQ(m_fake.Calls(), row.calls) << "the camera never opens again";

        m_window.reset();
        std::filesystem::remove(DataPath());
        m_fake.ClearCalls();
        m_waits.clear();
        m_exits = 0;
    }
}

// No registration loaded means no eye can log on: the window says why and keeps saying it, starts no
// capture and reports nothing, whatever the timer does, until it is closed.
TEST_F(AuthWindow, ALogonModeWithNothingLoadedSaysWhyAndNeverCaptures)
{
    // In this order: the last row makes the data file.
    const struct {
        const char* what;
        const char* mode;
        std::function<void()> arrange;
        const char* shown;
        const char* problem;  // the last problem line, after the text shown
    } rows[] = {
        {"no data file", "1", [] {}, Text::kNoRegistrations, "no registrations: no logon is possible"},
        {"mode 0", "0", [] {}, Text::kNoRegistrations, "no registrations: no logon is possible"},
        {"every record refused", "1",
         [this] {
             WriteRegistrations({Registration("alice", "pw-a", 1)});
             IRIS_Util::Set_Seed_File_Path(m_folder.File("missing.key"));
         },
         Text::kLoadError, "no registration could be read: no logon is possible"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.arrange();
        frmAuth& window = Open({row.mode, "0"});
        EXPECT_TRUE(window.No_Logon());
        EXPECT_EQ(Shown(), row.shown);
        ASSERT_FALSE(m_problems.empty());
        EXPECT_EQ(m_problems.back(), std::string(row.shown) + " - " + row.problem);
        for (int tick = 0; tick < 3; ++tick) Tick();
        EXPECT_EQ(Shown(), row.shown) << "still in sight";
        EXPECT_FALSE(window.IsClosed());
        EXPECT_TRUE(m_fake.Calls().empty()) << "no camera was opened";
        const bool delivered = m_fake.DeliverMatch(kMatch);
        EXPECT_FALSE(delivered) << "nothing to deliver to";
        // A capture started all the same: its result is handled (within a bound) before the window goes,
        // which would otherwise wait for the engine's thread while that thread waits for the window.
        if (delivered) Handle();
        EXPECT_TRUE(m_reports.empty());
        EXPECT_TRUE(m_waits.empty());
        m_window.reset();
        m_problems.clear();
    }
}

TEST_F(AuthWindow, ModeTwoReportsTicketAndReceiptInHex)
{
    frmAuth& window = Open({"2", "0", "255"});
    EXPECT_EQ(m_fake.Calls(), (std::vector<std::string>{"Create", "Start(0,1)"}));
    ByteArray ticket(304), receipt(320);
    for (std::size_t i = 0; i < ticket.size(); ++i) ticket[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < receipt.size(); ++i) receipt[i] = static_cast<std::uint8_t>(255 - i % 256);
    ASSERT_TRUE(m_fake.DeliverEnrolment(ticket, receipt));
    Handle();
    ASSERT_EQ(m_reports.size(), 1u);
    const std::string expected = std::string(IRIS_Util::S_TC_MARK) + *IRIS_Util::ToString(ticket) + IRIS_Util::E_TC_MARK +
                                 IRIS_Util::S_RC_MARK + *IRIS_Util::ToString(receipt) + IRIS_Util::E_RC_MARK;
    EXPECT_EQ(m_reports[0], expected);
    EXPECT_EQ(m_reports[0].size(), 12u * 4 + 608 + 640);
    EXPECT_EQ(m_reports[0].substr(12, 6), "000102");
    EXPECT_EQ(Shown(), Text::kRegistered);
    Tick();
    EXPECT_TRUE(window.IsClosed());
    EXPECT_EQ(m_exits, 0);
}

TEST_F(AuthWindow, ModeTwoWithoutATicketIsARegistrationErrorAndRetries)
{
    frmAuth& window = Open({"2", "0", "255"});
    ASSERT_TRUE(m_fake.DeliverEnrolment(std::nullopt, ByteArray(320, 1)));
    Handle();
    EXPECT_TRUE(m_reports.empty());
    EXPECT_EQ(Shown(), Text::kRegistrationError);
    m_fake.ClearCalls();
    Tick();
    EXPECT_FALSE(window.IsClosed());
    EXPECT_EQ(m_fake.Calls(), (std::vector<std::string>{"Destroy", "Create", "Start(0,1)"}));
}

TEST_F(AuthWindow, ModeTwoWithoutAReportCallbackReportsNothing)
{
    Open({"2"}, false);
    ASSERT_TRUE(m_fake.DeliverEnrolment(ByteArray(304, 1), ByteArray(320, 2)));
    Handle();
    EXPECT_EQ(Shown(), Text::kRegistrationError);
}

TEST_F(AuthWindow, ModeThreeReportsTheMatchTemplateWithoutComparingAnyRegistration)
{
    // Registrations that would match: mode 3 loads none of them.
    WriteRegistrations({Registration("alice", "pw-a", 1)});
    m_fake.SetCompare(MatchTicket(1, 0.0625));
    Open({"3"});
    EXPECT_EQ(m_fake.Calls(), (std::vector<std::string>{"Create", "Start(1,1)"}));
    ASSERT_TRUE(m_fake.DeliverMatch(kMatch));
    Handle();
    EXPECT_TRUE(m_fake.Compares().empty());
    EXPECT_EQ(Shown(), "");
    // The result is the record of a capture without a list: only the match template.
    ASSERT_EQ(m_reports.size(), 1u);
    const auto bytes = IRIS_Util::ToBytes(m_reports[0]);
    ASSERT_TRUE(bytes);
    const auto result = IRIS_Util::Convert_Bytes_To_Object<S_IRIS_Info>(bytes, 0, bytes->size());
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->Usr_ID);
    EXPECT_FALSE(result->Win_UID);
    EXPECT_EQ(result->Match, kMatch);
    EXPECT_EQ(m_reports[0], *IRIS_Util::ToString(IRIS_Util::Convert_Object_To_Bytes(*result)));
}

TEST_F(AuthWindow, CameraThatCannotOpenClosesTheWindowWithoutAReport)
{
    WriteRegistrations({Registration("alice", "pw-a", 1)});
    m_fake.SetCreateResult(VEXTOR3_E_NOT_READY);
    frmAuth& window = Open({"1", "0"});
    EXPECT_EQ(Shown(), Text::kCameraInitFailed);
    EXPECT_TRUE(m_reports.empty());
    Tick();
    EXPECT_EQ(m_waits, std::vector<std::uint32_t>{1000});
    EXPECT_TRUE(window.IsClosed());
    EXPECT_EQ(m_fake.Calls(), std::vector<std::string>{"Create"}) << "nothing this window did not open is destroyed";
}

TEST_F(AuthWindow, CaptureThatCannotStartReportsTheErrorLineAndCloses)
{
    WriteRegistrations({Registration("alice", "pw-a", 1)});
    m_fake.SetStartResult(VEXTOR3_E_START_FAILED);
    frmAuth& window = Open({"1", "0"});
    EXPECT_EQ(Shown(), Text::kCameraConnectFailed);
    EXPECT_EQ(m_reports, std::vector<std::string>{"오류!!! VEXTOR를 연결하십시오"});
    Tick();
    EXPECT_TRUE(window.IsClosed());
    EXPECT_EQ(m_fake.Calls().back(), "Destroy");
}

// A capture the engine will not start because it refuses its template settings (-401, and its comparison
// says so too) would never give a template: the window says the settings' problem, blames no camera, reports
// nothing and closes after its second, in every mode that captures. A -401 the comparison does not confirm
// (an engine closed meanwhile) stays a camera failure.
TEST_F(AuthWindow, ACaptureTheEngineRefusesForItsTemplateSettingsIsNoCameraFailure)
{
    const struct {
        const char* what;
        std::vector<std::string> args;
        int compare;  // the comparison's answer to the bridge's question after the -401
        const char* shown;
        const char* problem;  // after the text shown; null: none
        std::vector<std::string> reports;
    } rows[] = {
        {"enrolment", {"2", "0"}, VEXTOR3_E_NOT_READY, Text::kRegistrationError,
         " - the template settings are refused: no eye can be captured", {}},
        {"comparison", {"3", "0"}, VEXTOR3_E_NOT_READY, Text::kLoadError,
         " - the template settings are refused: no eye can be captured", {}},
        {"an engine closed meanwhile", {"2", "0"}, VEXTOR3_E_INVALID_ARGUMENT, Text::kCameraConnectFailed, nullptr,
         {Text::kConnectVextorLine}},
    };
    m_fake.SetStartResult(VEXTOR3_E_NOT_READY);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_fake.SetCompare([&row](const Corvane::testsupport::FakeCompareCall&, double*) { return row.compare; });
        m_problems.clear();
        m_reports.clear();
        m_waits.clear();
        frmAuth& window = Open(row.args);
        EXPECT_EQ(Shown(), row.shown);
        EXPECT_EQ(m_problems, row.problem ? std::vector<std::string>{row.shown + std::string(row.problem)}
                                          : std::vector<std::string>{});
        EXPECT_EQ(m_reports, row.reports);
        EXPECT_TRUE(window.Closes_By_Itself()) << "nothing to wait for";
        Tick();
        EXPECT_EQ(m_waits, std::vector<std::uint32_t>{1000}) << "the text's second";
        EXPECT_TRUE(window.IsClosed());
        EXPECT_EQ(m_fake.Calls().back(), "Destroy");
        m_window.reset();
    }
}

TEST_F(AuthWindow, ARetryThatCannotStartStillClosesTheWindow)
{
    WriteRegistrations({Registration("alice", "pw-a", 1)});
    frmAuth& window = Open({"1"});
    ASSERT_TRUE(m_fake.DeliverMatch(kMatch));
    Handle();
    m_fake.SetStartResult(VEXTOR3_E_START_FAILED);
    Tick();  // the retry's start fails
    EXPECT_EQ(Shown(), Text::kCameraConnectFailed);
    EXPECT_TRUE(window.Reported());
    Tick();
    EXPECT_TRUE(window.IsClosed());
}

TEST_F(AuthWindow, CameraRemovedWhileWaitingCountsAsAFailedStart)
{
    WriteRegistrations({Registration("alice", "pw-a", 1)});
    frmAuth& window = Open({"1", "0"});
    Tick();
    EXPECT_EQ(Shown(), "") << "waiting for an eye";
    ASSERT_TRUE(m_fake.RemoveCamera());
    Handle();
    Tick();
    EXPECT_EQ(Shown(), Text::kCameraConnectFailed);
    EXPECT_EQ(m_reports, std::vector<std::string>{"오류!!! VEXTOR를 연결하십시오"});
    EXPECT_TRUE(m_waits.empty());
    Tick();
    EXPECT_EQ(m_waits, std::vector<std::uint32_t>{1000});
    EXPECT_TRUE(window.IsClosed());
    EXPECT_EQ(m_exits, 1);
}

TEST_F(AuthWindow, ADeliveryInFlightWhenTheWindowClosesIsDroppedWithoutHanging)
{
    // The window ends by the close request, or its owner lets it go without one: either way the engine's
    // thread, which waits for the window's thread, is let go before the camera closes (which waits for it).
    for (const bool destroyedUnclosed : {false, true}) {
        SCOPED_TRACE(destroyedUnclosed ? "destroyed without a close" : "closed");
        WriteRegistrations({Registration("alice", "pw-a", 1)});
        m_fake.SetCompare(MatchTicket(1));
        frmAuth& window = Open({"1"});
        ASSERT_TRUE(m_fake.DeliverMatch(kMatch));
        // Not pumping the window's events meanwhile, so the call stays waiting.
        for (int i = 0; i < 500 && window.WaitingCalls() == 0; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_GT(window.WaitingCalls(), 0u);
        // A hang would last until the test program is killed: it is said and ended here.
        std::atomic<bool> ended{false};
        std::thread watchdog([&] {
            const auto end = std::chrono::steady_clock::now() + Corvane::testsupport::WaitBound(20s);
            while (!ended && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
            if (ended) return;
            std::fputs("the window's end hangs: the engine's thread waits for the window's thread\n", stderr);
            std::abort();
        });
        if (destroyedUnclosed)
            m_window.reset();
        else
            window.Close();
        ended = true;
        watchdog.join();
        EXPECT_TRUE(m_fake.WaitIdle(5000)) << "the engine's thread was let go";
        EXPECT_TRUE(m_reports.empty());
        EXPECT_EQ(m_fake.Calls().back(), "Destroy");
        m_window.reset();
    }
}

TEST_F(AuthWindow, DamagedAndForeignRecordsAreSkippedAndTheRestLoad)
{
    std::vector<S_Rec_Data> records = {Record(Registration("alice", "pw-a", 1), 0)};
    // Enciphered under another installation's secret.
    {
        const std::string otherKey = m_folder.File("other.key");
        IRIS_Util::Set_Seed_File_Path(otherKey);
        ASSERT_EQ(IRIS_Util::Create_Seed_File(), Platform::Btlib::SecretCreateStatus::Created);
        records.push_back(Record(Registration("mallory", "pw-m", 7), 1));
        IRIS_Util::Set_Seed_File_Path(m_folder.File("iris-brantor.key"));
    }
    records.push_back(S_Rec_Data{2, Data_Recorder::Now(), {'n', 'o', 't', ' ', 'a', ' ', 'r', 'e', 'c'}});
    records.push_back(Record(Registration("carol", "pw-c", 3), 3));
    records.push_back(Record(Registration("dave", "pw-d", 4), 4));
    Platform::Btlib::Bytes file = Data_Recorder::Encode_Records(records, TextKey());
    // Damage the payload of carol's record: its checksum no longer holds.
    const std::size_t carol = Data_Recorder::Encode_Records({records[0], records[1], records[2]}, TextKey()).size();
    file[carol + Data_Recorder::FRAME_HEADER_BYTES + 10] ^= 0x40;
    {
        std::ofstream out(DataPath(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }

    Open({"1"});
    EXPECT_EQ(m_problems.size(), 3u);
    for (const std::string& line : m_problems) {
        EXPECT_EQ(line.find("pw-"), std::string::npos) << line;
        EXPECT_EQ(line.rfind(DataPath() + ": ", 0), 0u) << line;
    }
    EXPECT_EQ(Label().Text(), Text::kLoadError);
    EXPECT_FALSE(Label().Visible()) << "hidden by the camera's start";
    // The comparison reaches the loaded registrations, in file order.
    m_fake.ClearCalls();
    ASSERT_TRUE(m_fake.DeliverMatch(kMatch));
    Handle();
    std::vector<std::uint8_t> compared;
    for (const auto& call : m_fake.Compares()) compared.push_back(call.ticket.at(0));
    EXPECT_EQ(compared, (std::vector<std::uint8_t>{1, 4}));
}

// A file cut short, spliced with a record of another save, or holding more than its header counts: each
// problem is one line naming the file, the registrations that pass load, and only when none did does the
// window say so and capture nothing.
TEST_F(AuthWindow, ACutOrSplicedFileIsSaidAndWhatPassesLoads)
{
    const S_IRIS_Info alice = Registration("alice", "pw-a", 1), bob = Registration("bob", "pw-b", 2);
    WriteRegistrations({alice, bob});
    const std::string whole = Corvane::testsupport::ReadFileBytes(DataPath());
    WriteRegistrations({alice, Registration("bob", "pw-b", 9)});  // another save
    const std::string other = Corvane::testsupport::ReadFileBytes(DataPath());
    // Where alice's record ends: the file's header, her record's header, payload and check.
    const std::size_t aliceEnd = Data_Recorder::FILE_HEADER_BYTES + Data_Recorder::FRAME_HEADER_BYTES +
                                 IRIS_Util::Convert_Object_To_Bytes(alice)->size() + Data_Recorder::CHECKSUM_BYTES;
    const std::string aliceFrameOfOther = other.substr(Data_Recorder::FILE_HEADER_BYTES, aliceEnd - Data_Recorder::FILE_HEADER_BYTES);
    const std::string noneRead = std::string(Text::kLoadError) + " - no registration could be read: no logon is possible";
    const std::string counts2 = "; its file's header counts 2 records";

    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::uint8_t> loaded;  // ticket bytes of the registrations loaded
        std::vector<std::string> problems;  // after "<data file>: "; then the line of an empty list, if any
    } rows[] = {
        {"0 bytes", "", {}, {"cut off in its header (0 of 56 bytes)"}},
        {"cut in its header", whole.substr(0, 30), {}, {"cut off in its header (30 of 56 bytes)"}},
        {"only its header", whole.substr(0, Data_Recorder::FILE_HEADER_BYTES), {},
         {"cut off after 0 records: its header counts 2 records"}},
        {"cut after the first record", whole.substr(0, aliceEnd), {1}, {"cut off after 1 record: its header counts 2 records"}},
        {"cut inside the second record", whole.substr(0, aliceEnd + 100), {1},
         {"record 2 (byte " + std::to_string(aliceEnd) + "): cut off" + counts2}},
        {"the second record from another save", whole.substr(0, aliceEnd) + other.substr(aliceEnd), {1},
         {"record 2 (byte " + std::to_string(aliceEnd) + "): from another save (its save identity is not the file's)"}},
        {"more than its header counts", whole + aliceFrameOfOther, {1, 2},
         {"holds more than the 2 records its header counts (" + std::to_string(aliceFrameOfOther.size()) +
          " bytes after the last)"}},
        {"a whole earlier save", whole, {1, 2}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_folder.Write("iris-brantor.dat", row.bytes);
        m_fake.ClearCalls();
        frmAuth& window = Open({"1", "0"});
        // Each registration loaded was checked once against a blank match template before any capture.
        std::vector<std::uint8_t> loaded;
        for (const auto& call : m_fake.Compares()) loaded.push_back(call.ticket.at(0));
        EXPECT_EQ(loaded, row.loaded);
        std::vector<std::string> problems;
        for (const std::string& problem : row.problems) problems.push_back(DataPath() + ": " + problem);
        if (row.loaded.empty()) problems.push_back(noneRead);
        EXPECT_EQ(m_problems, problems);
        EXPECT_EQ(window.No_Logon(), row.loaded.empty());
        if (row.loaded.empty()) {
            EXPECT_EQ(Shown(), Text::kLoadError);
            EXPECT_TRUE(m_fake.Calls().empty()) << "no capture";
        } else {
            EXPECT_EQ(Shown(), "") << "the label gives way to the camera";
            EXPECT_EQ(m_fake.Calls(), (std::vector<std::string>{"Create", "Start(1,1)"}));
        }
        m_window.reset();
        m_problems.clear();
    }
}

// A registration the engine cannot take (made under other template settings, or damaged: it does not rebuild,
// or its parts have not the engine's sizes) can never match: it is left out before the camera opens, said
// once, and with none usable nothing is captured.
TEST_F(AuthWindow, RegistrationsTheEngineCannotRebuildAreLeftOutAndNoneUsableMeansNoCapture)
{
    // Tickets filled with 9 do not rebuild (-204), those filled with 8 have not the engine's size (-8); the
    // others rebuild (-205 for the blank template) and never match.
    m_fake.SetCompare([](const Corvane::testsupport::FakeCompareCall& call, double*) {
        if (call.ticket.at(0) == 9) return static_cast<int>(VEXTOR3_E_BAD_ENROLMENT);
        if (call.ticket.at(0) == 8) return static_cast<int>(VEXTOR3_E_INVALID_ARGUMENT);
        return static_cast<int>(call.match == kMatch ? VEXTOR3_E_NO_MATCH : VEXTOR3_E_BAD_MATCH_TEMPLATE);
    });
    Forget_Unusable_Told();
    testing::internal::CaptureStderr();

    WriteRegistrations({Registration("alice", "pw-a", 9), Registration("carol", "pw-c", 8)});
    frmAuth& none = Open({"1", "0"});
    const bool noLogon = none.No_Logon();
    const std::string shown = Shown();
    const std::vector<std::string> problems = m_problems;
    const std::vector<std::string> calls = m_fake.Calls();
    EXPECT_TRUE(SaveScreenshot(*m_window, ScreenshotPath("auth_no_usable_registration.png")));
    m_window.reset();

    WriteRegistrations({Registration("alice", "pw-a", 9), Registration("bob", "pw-b", 2)});
    m_fake.ClearCalls();
    frmAuth& some = Open({"1", "0"});
    const bool someLogon = !some.No_Logon();
    const std::vector<std::string> someCalls = m_fake.Calls();
    m_fake.ClearCalls();
    const bool delivered = m_fake.DeliverMatch(kMatch);
    if (delivered) Handle();
    std::vector<std::uint8_t> compared;
    for (const auto& call : m_fake.Compares()) compared.push_back(call.ticket.at(0));
    const std::string afterMatch = Shown();
    m_window.reset();
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(noLogon);
    EXPECT_EQ(shown, Text::kLoadError);
    EXPECT_EQ(problems, std::vector<std::string>{std::string(Text::kLoadError) +
                                                 " - no registration is usable under the template settings: no logon is possible"});
    EXPECT_TRUE(calls.empty()) << "no capture";
    EXPECT_TRUE(someLogon);
    EXPECT_EQ(someCalls, (std::vector<std::string>{"Create", "Start(1,1)"}));
    ASSERT_TRUE(delivered);
    EXPECT_EQ(compared, std::vector<std::uint8_t>{2}) << "only the usable registration";
    EXPECT_EQ(afterMatch, Text::kUnregistered);
    EXPECT_EQ(said,
              "registration alice: its ticket and receipt do not rebuild under the engine's template settings (made "
              "under other settings, or damaged)\n"
              "registration carol: its ticket or receipt is not of the size the engine takes (damaged)\n")
        << "once in the process";
}

// When the engine refuses its own template settings (-401 from the comparison), no registration can be checked:
// the window says the load error with a line that names the settings, blames no registration, stops at the
// first check and captures nothing.
TEST_F(AuthWindow, TemplateSettingsTheEngineRefusesAreALoadErrorThatBlamesNoRegistration)
{
    m_fake.SetCompare([](const Corvane::testsupport::FakeCompareCall&, double*) {
        return static_cast<int>(VEXTOR3_E_NOT_READY);
    });
    Forget_Unusable_Told();
    WriteRegistrations({Registration("alice", "pw-a", 1), Registration("bob", "pw-b", 2)});
    // A record that cannot be read is still said; the settings stay the cause the window gives.
    const struct {
        const char* what;
        bool damagedRecord;
    } rows[] = {{"every record read", false}, {"a record that cannot be read", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.damagedRecord) {
            std::string bytes = Corvane::testsupport::ReadFileBytes(DataPath());
            bytes.back() ^= 0x01;
            m_folder.Write("iris-brantor.dat", bytes);
        }
        m_fake.ClearCalls();
        m_problems.clear();
        testing::internal::CaptureStderr();
        frmAuth& window = Open({"1", "0"});
        const bool noLogon = window.No_Logon();
        const std::string shown = Shown();
        const std::size_t checks = m_fake.Compares().size();
        const std::vector<std::string> calls = m_fake.Calls();
        m_window.reset();
        const std::string said = testing::internal::GetCapturedStderr();

        EXPECT_TRUE(noLogon);
        EXPECT_EQ(shown, Text::kLoadError);
        ASSERT_FALSE(m_problems.empty());
        EXPECT_EQ(m_problems.back(), std::string(Text::kLoadError) + " - the template settings are refused: no "
                                                                     "registration can be checked, no logon is possible");
        EXPECT_EQ(m_problems.size() > 1, row.damagedRecord) << "the record is said too";
        for (const std::string& problem : m_problems)
            EXPECT_EQ(problem.find("registration alice"), std::string::npos) << problem;
        EXPECT_EQ(checks, 1u) << "the first check tells for all";
        EXPECT_TRUE(calls.empty()) << "no capture";
        EXPECT_EQ(said, "") << "no registration is blamed";
    }
}

TEST_F(AuthWindow, ScreenshotsOfEachMode)
{
    WriteRegistrations({Registration("alice", "pw-a", 1)});
    m_fake.SetPreviewFrame(EyeFrame(5), 640, 480);
    m_fake.SetCompare(MatchTicket(1));
    const struct {
        const char* mode;
        const char* file;
        const char* label;
    } rows[] = {{"0", "auth_mode0_authenticated.png", Text::kAuthenticated},
                {"1", "auth_mode1_authenticated.png", Text::kAuthenticated},
                {"2", "auth_mode2_registered.png", Text::kRegistered},
                {"3", "auth_mode3_compared.png", ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        frmAuth& window = Open({row.mode, "0", "255"});
        auto* picCam = Platform::Forms::FindControl<PictureBox>(window, "picCam");
        ASSERT_TRUE(Application::RunUntil([&] { return picCam->PreviewFrames() > 0; }, 5s));
        if (std::string(row.mode) == "2")
            ASSERT_TRUE(m_fake.DeliverEnrolment(ByteArray(304, 1), ByteArray(320, 2)));
        else
            ASSERT_TRUE(m_fake.DeliverMatch(kMatch));
        Handle();
        EXPECT_EQ(Shown(), row.label);
        EXPECT_TRUE(SaveScreenshot(window, ScreenshotPath(row.file)));
        m_window.reset();
    }
    m_fake.SetStartResult(VEXTOR3_E_START_FAILED);
    Open({"1"});
    EXPECT_TRUE(SaveScreenshot(*m_window, ScreenshotPath("auth_camera_failed.png")));
    m_window.reset();

    // No registration: the reason stays over the black preview.
    ::unlink(DataPath().c_str());
    Open({"1"});
    EXPECT_EQ(Shown(), Text::kNoRegistrations);
    EXPECT_TRUE(SaveScreenshot(*m_window, ScreenshotPath("auth_no_registrations.png")));
}

// What a person sees of the status label: its green text between rows 122 and 186 of the window (the
// label's 222 to 286 on the preview, which starts 100 rows up), across the middle of the window.
TEST_F(AuthWindow, TheStatusTextShowsWhereTheLabelLies)
{
    Open({"1"});
    ASSERT_EQ(Shown(), Text::kNoRegistrations);
    const Platform::Forms::Bitmap shot = Platform::Forms::Screenshot(*m_window);
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 380);
    int top = shot.height, bottom = -1, left = shot.width, right = -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const std::uint32_t p = shot.pixels[static_cast<std::size_t>(y) * shot.width + x];
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (g < 64 || r > g / 2 || b > g / 2) continue;  // green text over the black preview
            top = std::min(top, y), bottom = std::max(bottom, y);
            left = std::min(left, x), right = std::max(right, x);
        }
    ASSERT_GE(bottom, 0) << "no text to be seen";
    EXPECT_GE(top, 122);
    EXPECT_LT(bottom, 186);
    // Centred: as much room on either side, within a few pixels.
    EXPECT_NEAR(left, shot.width - 1 - right, 4);
}

TEST_F(AuthWindow, ASecondWindowThatCannotOpenTheCameraLeavesTheFirstWindowsEngine)
{
    // The registration program can show two enrolment windows: the engine admits one.
    frmAuth& first = Open({"2", "0", "255"});
    {
        frmAuth second({"2", "0", "255"}, [this](const std::string& text) { m_reports.push_back(text); }, Services());
        Platform::Forms::FindTimer(second, "timer1")->Stop();
        EXPECT_EQ(Platform::Forms::FindControl<Platform::Forms::Label>(second, "lblPrint")->Text(), Text::kCameraInitFailed);
        Platform::Forms::FindTimer(second, "timer1")->FireTick();
        EXPECT_TRUE(second.IsClosed());
    }
    EXPECT_EQ(m_fake.State(), Corvane::testsupport::FakeEngineState::Capturing) << "the first window still captures";
    EXPECT_EQ(m_fake.Calls(), (std::vector<std::string>{"Create", "Start(0,1)", "Create"}));
    ASSERT_TRUE(m_fake.DeliverEnrolment(ByteArray(304, 1), ByteArray(320, 2)));
    Handle();
    EXPECT_EQ(m_reports.size(), 1u);
    EXPECT_TRUE(first.Closing());
}

TEST_F(AuthWindow, TheEnginesLivePreviewShowsInThePictureBox)
{
    // A registration the engine can use, or it would start no capture.
    S_IRIS_Info alice = Registration("alice", "pw-a", 1);
    const EnrolmentPairTest::S_Enrolment_Pair pair = EnrolmentPairTest::MakeEnrolmentPair();
    alice.L_Tckt = pair.ticket;
    alice.L_Rcpt = pair.receipt;
    WriteRegistrations({alice});
    // The real engine over the simulated camera showing a synthetic eye.
    ::setenv("IRIS_CAMERA", "sim", 1);
    ::setenv("IRIS_SIM_FRAMES", "synthetic:7", 1);
    IRIS_App::S_Auth_Services services = Services();
    services.engine = nullptr;
    m_window = std::make_unique<frmAuth>(std::vector<std::string>{"1", "0"}, nullptr, services);
    Timer().Stop();
    auto* picCam = Platform::Forms::FindControl<PictureBox>(*m_window, "picCam");
    ASSERT_TRUE(Application::RunUntil([&] { return picCam->PreviewFrames() >= 10; }, 60s));
    const Platform::Forms::Bitmap shot = Platform::Forms::Screenshot(*m_window);
    // The eye's centre (320, 240 in the frame) shows 100 rows up: the dark pupil.
    EXPECT_LT(shot.pixels[static_cast<std::size_t>(140) * shot.width + 320] & 0xFF, 60u);
    EXPECT_GT(shot.pixels[static_cast<std::size_t>(140) * shot.width + 20] & 0xFF, 100u) << "the brighter sclera";
    EXPECT_TRUE(SaveScreenshot(*m_window, ScreenshotPath("auth_live_preview_engine.png")));
    m_window.reset();
}

}  // namespace AuthWindowTests
