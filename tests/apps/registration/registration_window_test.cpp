// The registration window driven offscreen over a fake engine: its look and starting texts, the checks
// before a registration, registering and re-registering, saves that fail or must not happen, the reports
// of the authentication window, verifying and deleting.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/registration/product_images.h"
#include "platform/forms/group_box.h"
#include "platform/forms/label.h"
#include "platform/forms/picture_box.h"
#include "tests/apps/registration/registration_window_support.h"

using namespace RegistrationTest;
using Platform::Forms::Button;
using Platform::Forms::ComboBoxStyle;
using Platform::Forms::DialogResult;
using Platform::Forms::MessageBoxButtons;
using Platform::Forms::MessageBoxIcon;
using Platform::Forms::Rectangle;

namespace {

class RegistrationWindow : public RegistrationWindowTest {};

}  // namespace

// Open() with no arguments starts user mode. The size, font and border checked here are the values
// the window sets itself, so any change to the designer values shows up here first.
TEST_F(RegistrationWindow, ControlsTextsAndLayout)
{
    frmMain& window = Open();
    EXPECT_EQ(window.Text(), "Corvane VEXTOR 윈도우10 로그온 홍채 등록 (v1.1)");
    EXPECT_EQ(window.Width(), 404);
    EXPECT_EQ(window.Height(), 524);
    EXPECT_EQ(window.GetFont(), (Platform::Forms::Font{"맑은 고딕", 12.0, false}));
    EXPECT_EQ(window.BorderStyle(), Platform::Forms::FormBorderStyle::FixedToolWindow);
    const Rectangle screen = Application::PrimaryScreen();
    // Only the horizontal position is checked. For example, a 1920-wide screen at x 0 gives (1920
    // - 404) / 2 = 758.
    EXPECT_EQ(window.Location().x, screen.x + (screen.width - window.Width()) / 2) << "centred on the screen";

    // Find looks controls up by name, so renaming a control in the window breaks these lookups
    // rather than the assertions.
    auto& logo = Find<Platform::Forms::PictureBox>("pictureBox1");
    // The logo box is exactly the product logo's size (378 by 135, checked in the next test), so
    // StretchImage does not distort it.
    EXPECT_EQ(logo.Bounds(), (Rectangle{13, 15, 378, 135}));
    EXPECT_EQ(logo.SizeMode(), Platform::Forms::PictureBoxSizeMode::StretchImage);
    EXPECT_FALSE(logo.Image().Empty());
    auto& group = Find<Platform::Forms::GroupBox>("groupBox1");
    EXPECT_EQ(group.Bounds(), (Rectangle{14, 159, 378, 312}));
    EXPECT_EQ(group.Text(), "윈도우즈 사용자 정보 입력");

    // Each caption must sit inside the group box. A label moved onto the form itself would fail
    // the Parent check even with the right text.
    const struct {
        const char* label;
        const char* text;
    } captions[] = {{"lblID", "윈도우즈 사용자 ID : "}, {"lblPW1", "윈도우즈 비밀번호 : "}, {"lblPW2", "비밀번호 확인 : "},
                    {"lblIris", "홍채 정보 : "}};
    for (const auto& caption : captions) {
        auto& label = Find<Platform::Forms::Label>(caption.label);
        EXPECT_EQ(label.Text(), caption.text);
        EXPECT_EQ(label.Parent(), &group);
    }
    // The id box is a combo box: it is reached through IdBox() rather than Box(), which is used
    // for the text boxes.
    EXPECT_EQ(IdBox().Width(), 193);
    EXPECT_EQ(IdBox().Height(), 28);
    EXPECT_FALSE(IdBox().Enabled()) << "only administrator mode chooses the id";
    // Both password boxes mask with '*'. The iris box only displays a status text, so it is
    // read-only and centred.
    EXPECT_EQ(Box("txtPW1").PasswordChar(), '*');
    EXPECT_EQ(Box("txtPW2").PasswordChar(), '*');
    EXPECT_TRUE(Box("txtIris").ReadOnly());
    EXPECT_EQ(Box("txtIris").TextAlign(), Platform::Forms::HorizontalAlignment::Center);
    EXPECT_EQ(Box("txtIris").Width(), 93);
    EXPECT_EQ(Box("txtIris").Height(), 27);
    EXPECT_TRUE(Box("txtLog").ReadOnly());
    EXPECT_TRUE(Box("txtLog").Multiline());
    EXPECT_EQ(Box("txtLog").Width(), 366);
    EXPECT_EQ(Box("txtLog").Height(), 93);
    EXPECT_EQ(Find<Button>("btnOpen").Text(), "홍채 입력");
    EXPECT_EQ(Find<Button>("btnOpen").Parent(), &group);

    // These four buttons must form one row at y 477, each 90 by 35, ordered as listed.
    const struct {
        const char* button;
        const char* text;
    } row[] = {{"btnSave", "등록"}, {"btnCheck", "검사"}, {"btnDel", "삭제"}, {"btnClose", "닫기"}};
    // left holds the right edge of the previous button. Starting at -1 lets a first button at x 0
    // pass the strictly-greater check.
    int left = -1;
    for (const auto& entry : row) {
        const Button& button = Find<Button>(entry.button);
        EXPECT_EQ(button.Text(), entry.text);
        EXPECT_EQ(button.Location().y, 477);
        EXPECT_EQ(button.Width(), 90);
        EXPECT_EQ(button.Height(), 35);
        EXPECT_GT(button.Location().x, left) << "one row, left to right";
        // For example, a button at x 14 and 90 wide leaves left at 104, so the next button must
        // start beyond 104 and cannot overlap.
        left = button.Location().x + button.Width();
    }
    // After the loop, left is the last button's right edge. It must not pass the form's width of
    // 404.
    EXPECT_LE(left, 404);
    Screenshot("main_1_start.png");
}

TEST_F(RegistrationWindow, ProductPicturesAreDrawnAtTheirSizes)
{
    // The two bitmaps are built in code rather than loaded, so the test checks their sizes and a
    // few pixels directly.
    const Platform::Forms::Bitmap logo = IRIS_App::Product_Logo();
    const Platform::Forms::Bitmap icon = IRIS_App::Program_Icon();
    EXPECT_EQ(logo.width, 378);
    EXPECT_EQ(logo.height, 135);
    EXPECT_FALSE(logo.Empty());
    EXPECT_EQ(icon.width, icon.height);
    EXPECT_FALSE(icon.Empty());
    // The top bit group of a pixel is compared as the alpha channel: 0 there, 255 at the centre.
    EXPECT_EQ(icon.pixels[0] >> 24, 0u) << "the icon's corners are transparent";
    // For a square icon n wide, size / 2 + n / 2 is the centre pixel. For example, 32 by 32 gives
    // 512 + 16 = 528, which is row 16, column 16.
    EXPECT_EQ(icon.pixels[icon.pixels.size() / 2 + icon.width / 2] >> 24, 255u);
}

TEST_F(RegistrationWindow, StartingTextsByModeAndRegistration)
{
    // The running user's registration is found ignoring case, and shown.
    WriteRegistrations({Registration("bob", "pw-b", 2), Registration("alice", "pw-a", 1)});
    // Both records were written before Open, so the window reads them while it starts.
    frmMain& window = Open();
    EXPECT_TRUE(window.Exist_Usr());
    EXPECT_EQ(Log(), std::string(kUser) + "의 홍채정보가 등록되어 있습니다.");
    // The id box shows the record's own spelling ("alice"), not the running user's name.
    EXPECT_EQ(IdBox().Text(), "alice");
    EXPECT_EQ(Read("txtPW1"), "pw-a");
    EXPECT_EQ(Read("txtPW2"), "pw-a");
    EXPECT_EQ(Read("txtIris"), "등록완료");
    // The loaded ticket and receipt are those of record 1, which is the running user's, not bob's
    // record 2.
    EXPECT_EQ(window.L_Tckt(), Ticket(1));
    EXPECT_EQ(window.L_Rcpt(), Receipt(1));
    // The list keeps the file's order (bob before alice); it is not sorted.
    EXPECT_EQ(IdBox().Items(), (std::vector<std::string>{"bob", "alice"}));
    // With the id filled in, focus goes to the first password box.
    EXPECT_EQ(Focused(), "txtPW1");
    Screenshot("main_2_registered_user.png");

    // Administrator mode lists every id.
    Open({"1"});
    // Administrator mode writes the ids into the log in braces, in file order, in place of the
    // per-user message.
    EXPECT_EQ(Log(), "등록된 ID는 {bob, alice} 입니다");
    EXPECT_TRUE(IdBox().Enabled());
    // DropDown style lets the administrator type an id that is not yet in the list.
    EXPECT_EQ(IdBox().DropDownStyle(), ComboBoxStyle::DropDown);
    Screenshot("main_3_admin_two_ids.png");

    // Somebody else's registrations only.
    WriteRegistrations({Registration("bob", "pw-b", 2)});
    Open();
    EXPECT_FALSE(Window().Exist_Usr());
    EXPECT_EQ(Log(), Text::kWelcome);
    // With no record of their own, the running user's name is put in the id box.
    EXPECT_EQ(IdBox().Text(), kUser);
    EXPECT_EQ(Read("txtIris"), "입력대기");

    // No data file at all.
    std::filesystem::remove(DataPath());
    Open();
    EXPECT_EQ(Log(), "홍채인증을 이용한 윈도우 로그온 등록 화면입니다.\r\n윈도우 ID의 비밀번호와 홍채정보를 입력한 후 \r\n'등록' 버튼을 클릭하십시오.\r\n");
    Open({"1"});
    EXPECT_EQ(Log(), "등록된 ID는 {");
    Open({"2"});
    EXPECT_FALSE(Window().Admin_Mode()) << "only \"1\" starts administrator mode";
}

TEST_F(RegistrationWindow, InsertChecksInOrderWithTheirTextAndFocus)
{
    WriteRegistrations({Registration("bob", "pw-b", 2)});
    // A raw byte snapshot, so the check at the end of each row catches any rewrite, even one with
    // the same records.
    const std::string before = ReadFileBytes(DataPath());
    const struct {
        const char* id;
        const char* first;
        const char* second;
        bool captured;
        const char* log;
        const char* focus;
    } rows[] = {
        {"", "", "", false, "윈도우 ID를 입력하세요", "cmbID"},
        {"", "pw", "pw", true, "윈도우 ID를 입력하세요", "cmbID"},
        {"carol", "", "pw", true, "윈도우 패스워드를 입력하세요", "txtPW1"},
        {"carol", "pw", "", true, "윈도우 패스워드를 입력하세요", "txtPW2"},
        {"carol", "pw", "pW", true, "윈도우 패스워드가 일치하지 않습니다.", "txtPW1"},
        {"carol", "pw", "pw", false, "홍채정보를 입력하세요", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.log) + " / id '" + row.id + "'");
        // Each row reopens the window so that no id, capture or focus from the previous row
        // carries over.
        Open({"1"});
        SetId(row.id);
        if (row.captured) {
            Window().Parse_Data("");  // nothing happens before an authentication window was asked for
            Enrol(7);
        }
        SetPasswords(row.first, row.second);
        // Focus is moved away first, so the focus expectation shows that the failed check itself
        // moved it.
        Box("txtIris").Focus();
        ASSERT_TRUE(Press("btnSave"));
        EXPECT_EQ(Log(), row.log);
        if (row.focus) {
            EXPECT_EQ(Focused(), row.focus);
            EXPECT_EQ(Window().Frm_Auth(), nullptr);
        } else {
            // Without a capture the enrolment window opens.
            ASSERT_NE(Window().Frm_Auth(), nullptr);
            EXPECT_EQ(Window().Frm_Auth()->Info_Type(), E_Info_Type::Register);
            // Option() is compared as it stands; 255 is the value the window passes.
            EXPECT_EQ(Window().Frm_Auth()->Option(), 255);
        }
        // Only bob's record remains loaded in memory: a failed check adds nothing.
        EXPECT_EQ(Window().Registrations().countIrisInfo(), 1);
        EXPECT_EQ(ReadFileBytes(DataPath()), before) << "the data file is untouched, byte for byte";
        if (row.id[0] == '\0' && row.captured) Screenshot("main_4_insert_check_failed.png");
    }
}

TEST_F(RegistrationWindow, RegisterANewIdThenAgainThenWithANewPassword)
{
    frmMain& window = Open();
    // Enrol(5) gives a capture whose ticket and receipt are Ticket(5) and Receipt(5), as the
    // stored record shows below.
    Enrol(5);
    Screenshot("main_5_captured.png");
    // The password has a space and non-ASCII characters, and is expected back byte for byte.
    SetPasswords("p@ss 한글", "p@ss 한글");
    ASSERT_TRUE(Press("btnSave"));
    EXPECT_EQ(Log(), std::string(kUser) + "의 홍채정보가 등록되었습니다.");
    std::vector<S_Stored> stored = Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, kUser) << "the id in clear";
    EXPECT_EQ(stored[0].uid, kUser);
    EXPECT_EQ(stored[0].password, "p@ss 한글");
    EXPECT_EQ(stored[0].ticket, Ticket(5));
    EXPECT_EQ(stored[0].receipt, Receipt(5));
    struct stat status {};
    ASSERT_EQ(::stat(DataPath().c_str(), &status), 0);
    // The data file must be readable and writable by its owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Reloaded: the user is now registered.
    EXPECT_TRUE(window.Exist_Usr());
    EXPECT_EQ(Read("txtIris"), "등록완료");
    Screenshot("main_6_registered.png");

    // The same again: nothing changed, nothing written.
    const std::string before = ReadFileBytes(DataPath());
    ASSERT_TRUE(Press("btnSave"));
    // A second save with the same password and the same capture is treated as a duplicate. The
    // file stays as it was.
    EXPECT_EQ(Log(), "이미 등록된 홍채정보가 있습니다. \r\n정보를 변경하려면 비밀번호나 홍채를 다시 입력 후\r\n'등록' 버튼을 클릭하세요");
    EXPECT_EQ(ReadFileBytes(DataPath()), before);

    // A new password replaces the record: still one.
    SetPasswords("new-pw", "new-pw");
    ASSERT_TRUE(Press("btnSave"));
    EXPECT_EQ(Log(), std::string(kUser) + "의 홍채정보가 수정되었습니다.");
    stored = Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].password, "new-pw");
    // The ticket is still Ticket(5): a password change keeps the captured eye.
    EXPECT_EQ(stored[0].ticket, Ticket(5));

    // A new capture also re-registers.
    Enrol(6);
    ASSERT_TRUE(Press("btnSave"));
    stored = Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].ticket, Ticket(6));
}

TEST_F(RegistrationWindow, AdministratorRegistersAnotherIdBesideTheOthers)
{
    WriteRegistrations({Registration("alice", "pw-a", 1)});
    Open({"1"});
    SetId("bob");
    Enrol(2);
    SetPasswords("pw-b", "pw-b");
    ASSERT_TRUE(Press("btnSave"));
    const std::vector<S_Stored> stored = Stored();
    // A new id is appended after the existing record; the existing record is left as it was.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].id, "alice");
    EXPECT_EQ(stored[0].ticket, Ticket(1));
    EXPECT_EQ(stored[1].id, "bob");
    EXPECT_EQ(stored[1].uid, "bob");
    EXPECT_EQ(stored[1].password, "pw-b");
    EXPECT_EQ(stored[1].ticket, Ticket(2));
    // The id list is rebuilt from the file, so bob now appears after alice.
    EXPECT_EQ(IdBox().Items(), (std::vector<std::string>{"alice", "bob"}));
}

// The message after registering names the id registered, not the person at the window, and says whether
// that id was registered before.
TEST_F(RegistrationWindow, TheMessageAfterRegisteringNamesTheIdAndWhetherItWasThere)
{
    // The person at the window (Alice) is registered as "alice"; bob and carol are not.
    WriteRegistrations({Registration("alice", "pw-a", 1)});
    // One window handles all rows, so each save sees the records written by the rows before it.
    Open({"1"});
    const struct {
        const char* id;
        std::uint8_t eye;
        const char* log;
    } rows[] = {
        {"bob", 2, "bob의 홍채정보가 등록되었습니다."},
        {"bob", 3, "bob의 홍채정보가 수정되었습니다."},
        {"alice", 4, "alice의 홍채정보가 수정되었습니다."},
        {"carol", 5, "carol의 홍채정보가 등록되었습니다."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.log);
        SetId(row.id);
        Enrol(row.eye);
        SetPasswords("pw", "pw");
        ASSERT_TRUE(Press("btnSave"));
        EXPECT_EQ(Log(), row.log);
        if (row.eye == 3) Screenshot("main_12_admin_changed_another_id.png");
    }
    // Three records: alice, bob once (overwritten by the second bob row) and carol.
    EXPECT_EQ(Stored().size(), 3u);
}

TEST_F(RegistrationWindow, AnotherIdNeverTakesTheLoadedEye)
{
    // The administrator is registered; the loaded ticket and receipt are theirs.
    WriteRegistrations({Registration("alice", "pw-a", 1)});
    frmMain& window = Open({"1"});
    ASSERT_EQ(window.L_Tckt(), Ticket(1));
    // Choosing another id drops the loaded ticket and receipt, so the administrator's eye cannot
    // be saved under mallory.
    SetId("mallory");
    EXPECT_FALSE(window.L_Tckt().has_value());
    EXPECT_FALSE(window.L_Rcpt().has_value());
    EXPECT_EQ(Read("txtIris"), "입력대기");
    SetPasswords("pw-m", "pw-m");
    ASSERT_TRUE(Press("btnSave"));
    EXPECT_EQ(Log(), "홍채정보를 입력하세요") << "a capture is asked for";
    // The failed save writes nothing: only alice's record remains.
    EXPECT_EQ(Stored().size(), 1u);

    // Going back to the registered id does not bring the eye back either: it is captured again.
    TickAuth();  // the enrolment window opened by the check is closed without a capture
    SetId("alice");
    EXPECT_FALSE(window.L_Tckt().has_value());
}

TEST_F(RegistrationWindow, ActionButtonsWaitWhileAnAuthenticationWindowIsOpen)
{
    Open({"1"});
    // btnOpen opens an enrolment window (Info_Type Register) owned by the main window.
    ASSERT_TRUE(Press("btnOpen"));
    frmAuth& auth = Auth();
    EXPECT_EQ(auth.Info_Type(), E_Info_Type::Register);
    EXPECT_EQ(auth.Owner(), &Window());
    // All four action buttons, and the id box on the next line, are disabled while the window is
    // open. Only Close stays enabled.
    for (const char* button : {"btnOpen", "btnSave", "btnCheck", "btnDel"}) EXPECT_FALSE(Find<Button>(button).Enabled()) << button;
    EXPECT_FALSE(IdBox().Enabled()) << "the id cannot change under a capture";
    EXPECT_TRUE(Find<Button>("btnClose").Enabled());
    // A press on the disabled button is expected to fail and to open no second window.
    EXPECT_FALSE(Press("btnOpen"));
    // Start(0,1) is the enrolment start, matching the enrolment row of the camera start table.
    EXPECT_EQ(m_fake.Calls(), (std::vector<std::string>{"Create", "Start(0,1)"})) << "one window, one camera";
    Screenshot("main_7_capturing.png");

    // Closed without a capture (by the user): everything comes back.
    CloseAuth();
    EXPECT_EQ(Window().Frm_Auth(), nullptr);
    for (const char* button : {"btnOpen", "btnSave", "btnCheck", "btnDel"}) EXPECT_TRUE(Find<Button>(button).Enabled()) << button;
    EXPECT_TRUE(IdBox().Enabled());
    // Closing the window destroys the engine, and the buttons come back so that a new window can
    // be opened.
    EXPECT_EQ(m_fake.Calls().back(), "Destroy");
    ASSERT_TRUE(Press("btnOpen"));
    EXPECT_NE(Window().Frm_Auth(), nullptr);
}

// Only administrator mode chooses the id: in user mode the id box stays disabled after an authentication
// window, captured or not, or a user could register their eye under any account.
TEST_F(RegistrationWindow, TheIdBoxComesBackAfterACaptureOnlyInAdministratorMode)
{
    // The same steps run in both modes. Only the id box's enabled state is expected to differ.
    for (const bool admin : {true, false}) {
        SCOPED_TRACE(admin ? "administrator mode" : "user mode");
        // An empty argument list starts user mode; {"1"} starts administrator mode.
        Open(admin ? std::vector<std::string>{"1"} : std::vector<std::string>{});
        EXPECT_EQ(IdBox().Enabled(), admin);
        Enrol(7);
        EXPECT_TRUE(Find<Button>("btnSave").Enabled()) << "the actions are back";
        EXPECT_EQ(IdBox().Enabled(), admin) << "after a capture";
        ASSERT_TRUE(Press("btnOpen"));
        CloseAuth();
        EXPECT_EQ(IdBox().Enabled(), admin) << "after a window closed without a capture";
    }
}

TEST_F(RegistrationWindow, CameraErrorLineReachesTheLog)
{
    // The fake refuses the camera start, and the window reports it in the main log.
    m_fake.SetStartResult(VEXTOR3_E_START_FAILED);
    Open();
    ASSERT_TRUE(Press("btnOpen"));
    EXPECT_EQ(Log(), "오류!!! VEXTOR를 연결하십시오");
    // TickAuth lets the enrolment window run its timer, after which it has closed and btnOpen is
    // usable again.
    TickAuth();
    EXPECT_EQ(Window().Frm_Auth(), nullptr);
    EXPECT_TRUE(Find<Button>("btnOpen").Enabled());
}

// A capture the engine will not start because it refuses its template settings: the enrolment window says
// so on the program's problem line, not as a camera failure, and closes by itself; the log blames no camera.
TEST_F(RegistrationWindow, ACaptureUnderRefusedTemplateSettingsBlamesNoCameraAndWaitsForNothing)
{
    // Both the start and the comparison answer NOT_READY. That pair is what the bridge reports as
    // refused template settings, as opposed to a plain start failure.
    m_fake.SetStartResult(VEXTOR3_E_NOT_READY);
    m_fake.SetCompare([](const Corvane::testsupport::FakeCompareCall&, double*) {
        return static_cast<int>(VEXTOR3_E_NOT_READY);
    });
    Open();
    // The log and iris texts are saved before the press, to show later that neither changed.
    const std::string log = Log(), iris = Read("txtIris");
    ASSERT_TRUE(Press("btnOpen"));
    // m_problems collects the program's problem lines: exactly one, naming the settings.
    EXPECT_EQ(m_problems, std::vector<std::string>{"등록 오류입니다. - the template settings are refused: no eye can be captured"});
    EXPECT_EQ(Log(), log) << "no camera error";
    TickAuth();
    EXPECT_EQ(Window().Frm_Auth(), nullptr) << "closed by itself";
    EXPECT_TRUE(Find<Button>("btnOpen").Enabled());
    EXPECT_EQ(Read("txtIris"), iris) << "nothing captured";
}

TEST_F(RegistrationWindow, ParseDataReadsEachKindOfEnrolmentReport)
{
    WriteRegistrations({Registration("alice", "pw-a", 1), Registration("bob", "pw-b", 2)});
    frmMain& window = Open({"1"});
    // The expected hex text of Ticket(9) and Receipt(9), used to build the reports below.
    const std::string hex = *IRIS_Util::ToString(Ticket(9));
    const std::string receiptHex = *IRIS_Util::ToString(Receipt(9));
    const struct {
        const char* what;
        std::string report;
        NullableBytes ticket, receipt;
        const char* iris;
    } enrolments[] = {
        {"both parts", EnrolmentReport(9), Ticket(9), Receipt(9), "입력완료"},
        {"lower-case hex", std::string(IRIS_Util::S_TC_MARK) + "0aff" + IRIS_Util::E_TC_MARK + IRIS_Util::S_RC_MARK + "10" +
                               IRIS_Util::E_RC_MARK,
         ByteArray{0x0A, 0xFF}, ByteArray{0x10}, "입력완료"},
        {"receipt's closing marker missing", std::string(IRIS_Util::S_TC_MARK) + hex + IRIS_Util::E_TC_MARK + IRIS_Util::S_RC_MARK + receiptHex,
         Ticket(9), std::nullopt, "입력완료"},
        {"closing marker before the opening one", std::string(IRIS_Util::E_TC_MARK) + IRIS_Util::S_TC_MARK + hex,
         std::nullopt, std::nullopt, "입력완료"},
        {"not hexadecimal", std::string(IRIS_Util::S_TC_MARK) + "zz" + IRIS_Util::E_TC_MARK + IRIS_Util::S_RC_MARK + "00" +
                                IRIS_Util::E_RC_MARK,
         std::nullopt, std::nullopt, "입력완료"},
    };
    for (const auto& row : enrolments) {
        SCOPED_TRACE(row.what);
        SetId("carol");
        ASSERT_TRUE(Press("btnOpen"));
        // Auth() is called for its check that the window is open. The report is then handed
        // straight to Parse_Data.
        Auth();
        window.Parse_Data(row.report);
        EXPECT_EQ(window.L_Tckt(), row.ticket);
        EXPECT_EQ(window.L_Rcpt(), row.receipt);
        EXPECT_EQ(Read("txtIris"), row.iris);
        EXPECT_EQ(Log(), "홍채정보가 입력되었습니다.\r\n등록하려면 '등록'버튼을 클릭하십시오.");
        CloseAuth();
    }
    // An enrolment report without its opening marker changes nothing; an error line is shown as it is.
    ASSERT_TRUE(Press("btnOpen"));
    Auth();
    // Text without an opening marker leaves the previous log message in place.
    window.Parse_Data("garbage");
    EXPECT_EQ(Log(), "홍채정보가 입력되었습니다.\r\n등록하려면 '등록'버튼을 클릭하십시오.");
    // An error line replaces the log text exactly as received.
    window.Parse_Data("오류!!! VEXTOR를 연결하십시오");
    EXPECT_EQ(Log(), "오류!!! VEXTOR를 연결하십시오");
    CloseAuth();
}

TEST_F(RegistrationWindow, ParseDataReadsEachVerificationReport)
{
    WriteRegistrations({Registration("alice", "pw-a", 1), Registration("bob", "pw-b", 2)});
    frmMain& window = Open({"1"});
    // Verifications of "alice" (the running user is "Alice": she is registered, so verifying is allowed).
    const struct {
        const char* what;
        std::string report;
        bool matched;
    } verifications[] = {
        {"the id and password of the registration", VerificationReport("alice", "pw-a"), true},
        {"another password", VerificationReport("alice", "pw-x"), false},
        {"an id not in the list", VerificationReport("zed", "pw-a"), false},
        {"another registered id", VerificationReport("bob", "pw-b"), false},
        {"the id in another case", VerificationReport("ALICE", "pw-a"), false},
        {"the empty-list report", VerificationReport("", ""), false},
    };
    for (const auto& row : verifications) {
        SCOPED_TRACE(row.what);
        SetId("alice");
        SetPasswords("typed", "typed");
        // The boxes are filled with other values first, so a failed verification can be seen
        // emptying them.
        Box("txtIris").SetText("x");
        ASSERT_TRUE(Press("btnCheck"));
        EXPECT_EQ(Log(), "등록된 홍채정보와의 일치여부를 검사합니다");
        // Check opens the authentication window in verification (Windows) mode, not enrolment
        // mode.
        EXPECT_EQ(Auth().Info_Type(), E_Info_Type::Windows);
        window.Parse_Data(row.report);
        if (row.matched) {
            EXPECT_EQ(Log(), "홍채정보가 일치합니다.");
            // On a match, the id and both passwords are filled from the matching record.
            EXPECT_EQ(IdBox().Text(), "alice");
            EXPECT_EQ(Read("txtPW1"), "pw-a");
            EXPECT_EQ(Read("txtPW2"), "pw-a");
        } else {
            EXPECT_EQ(Log(), "홍채정보가 일치하지 않습니다. \r\n재등록하십시오.");
            EXPECT_EQ(Read("txtPW1"), "");
            EXPECT_EQ(Read("txtPW2"), "");
            EXPECT_EQ(Read("txtIris"), "");
        }
        CloseAuth();
    }
}

TEST_F(RegistrationWindow, VerifyThroughTheAuthenticationWindow)
{
    // The running user's record is spelt "Alice" here, so it matches exactly.
    WriteRegistrations({Registration("bob", "pw-b", 2), Registration("Alice", "pw-a", 1)});
    Open();
    Verify("btnCheck", 1);
    EXPECT_EQ(Log(), "홍채정보가 일치합니다.");
    Screenshot("main_8_verified.png");
    TickAuth();
    EXPECT_EQ(Window().Frm_Auth(), nullptr);
    // One wait of 1000 is recorded after the match.
    EXPECT_EQ(m_waits, (std::vector<std::uint32_t>{1000}));

    // Nobody registered under the running user: nothing to verify.
    WriteRegistrations({Registration("bob", "pw-b", 2)});
    Open();
    ASSERT_TRUE(Press("btnCheck"));
    // Without a record for the running user, verification is refused before any window opens.
    EXPECT_EQ(Log(), "등록된 홍채정보가 없습니다. \r\n먼저 홍채정보를 등록하십시오.");
    EXPECT_EQ(Window().Frm_Auth(), nullptr);
}

// A verification while the engine refuses its template settings (-401 for every comparison): the
// authentication window shows the load error, the program's problem line names the settings, no
// registration is blamed, and nothing is captured.
TEST_F(RegistrationWindow, VerifyingUnderRefusedTemplateSettingsBlamesNoRegistration)
{
    WriteRegistrations({Registration("Alice", "pw-a", 1)});
    m_fake.SetCompare([](const Corvane::testsupport::FakeCompareCall&, double*) {
        return static_cast<int>(VEXTOR3_E_NOT_READY);
    });
    Open();
    // Calls are cleared after Open, so the empty-calls check below covers only what the press did.
    m_fake.ClearCalls();
    // stderr is captured around the press only, to look for any line that blames a registration.
    testing::internal::CaptureStderr();
    const bool pressed = Press("btnCheck");
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(pressed);
    // The load error is shown on the authentication window's own label, which must be visible.
    const Platform::Forms::Label* label = Platform::Forms::FindControl<Platform::Forms::Label>(Auth(), "lblPrint");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->Visible());
    EXPECT_EQ(label->Text(), "등록정보 로드 에러.");
    EXPECT_EQ(m_problems, std::vector<std::string>{"등록정보 로드 에러. - the template settings are refused: no "
                                                   "registration can be checked, no logon is possible"});
    // The captured stderr must not contain "registration Alice": the refused settings are not
    // reported as a fault of the stored record.
    EXPECT_EQ(said.find("registration Alice"), std::string::npos) << "no registration is blamed: " << said;
    EXPECT_TRUE(m_fake.Calls().empty()) << "no capture";
    CloseAuth();
}

TEST_F(RegistrationWindow, DeleteAfterVerificationOfThatId)
{
    WriteRegistrations({Registration("Alice", "pw-a", 1), Registration("bob", "pw-b", 2)});
    frmMain& window = Open({"1"});
    SetId("bob");
    // The confirmation box is answered Yes in advance, and the deletion then needs bob's eye
    // (capture 2) to verify.
    m_boxes.Answer(DialogResult::Yes);
    Verify("btnDel", 2);
    const auto requests = m_boxes.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The confirmation text names the id being deleted and is owned by the main window.
    EXPECT_EQ(requests[0].text, "bob의 등록정보를 삭제하시겠습니까?\r\n\r\n   홍채인증 확인 후 삭제됩니다.");
    EXPECT_EQ(requests[0].caption, "삭제 확인");
    EXPECT_EQ(requests[0].buttons, MessageBoxButtons::YesNo);
    EXPECT_EQ(requests[0].icon, MessageBoxIcon::Question);
    EXPECT_EQ(requests[0].owner, "frmMain");

    EXPECT_EQ(Log(), "홍채정보가 삭제되었습니다.");
    // Wait_Del is true only between the Yes answer and the end of the verification. A completed
    // deletion clears it.
    EXPECT_FALSE(window.Wait_Del());
    const std::vector<S_Stored> stored = Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, "Alice");
    EXPECT_EQ(window.Registrations().countIrisInfo(), 1);
    // The id list, the in-memory records and the file all lose bob together.
    EXPECT_EQ(IdBox().Items(), (std::vector<std::string>{"Alice"}));
    EXPECT_EQ(Read("txtPW1"), "");
    EXPECT_EQ(Read("txtPW2"), "");
    EXPECT_EQ(Read("txtIris"), "");
    // The boxes are emptied and the loaded ticket is dropped, so nothing of the deleted record can
    // be saved back.
    EXPECT_FALSE(window.L_Tckt().has_value());
    Screenshot("main_9_deleted.png");
    TickAuth();

    // The last registration: no data file remains, and the lists are empty.
    SetId("Alice");
    m_boxes.Answer(DialogResult::Yes);
    Verify("btnDel", 1);
    EXPECT_EQ(Log(), "홍채정보가 삭제되었습니다.");
    // Deleting the last record removes the data file instead of leaving an empty one.
    EXPECT_FALSE(std::filesystem::exists(DataPath()));
    EXPECT_EQ(window.Registrations().countIrisInfo(), 0);
    EXPECT_EQ(IdBox().ItemCount(), 0);
}

TEST_F(RegistrationWindow, DeletionThatIsNotVerifiedDeletesNothingAndIsForgotten)
{
    WriteRegistrations({Registration("Alice", "pw-a", 1), Registration("bob", "pw-b", 2)});
    const std::string before = ReadFileBytes(DataPath());
    Open({"1"});

    // Another registered eye (Alice's) verifies, but the id to delete is bob's.
    SetId("bob");
    m_boxes.Answer(DialogResult::Yes);
    // Capture 1 is alice's eye while bob is being deleted: the eye verifies as someone, but not as
    // the id to delete, so it counts as a mismatch.
    Verify("btnDel", 1);
    EXPECT_EQ(Log(), "홍채정보가 일치하지 않습니다. \r\n재등록하십시오.");
    EXPECT_FALSE(Window().Wait_Del());
    TickAuth();
    // A later verification that succeeds deletes nothing either.
    SetId("Alice");
    // A later successful check must not carry out the earlier, cancelled deletion.
    Verify("btnCheck", 1);
    EXPECT_EQ(Log(), "홍채정보가 일치합니다.");
    // DoEvents runs any queued events, so a delayed deletion would have happened before the file
    // is compared.
    Application::DoEvents();
    TickAuth();
    EXPECT_EQ(ReadFileBytes(DataPath()), before);

    // The verification window closed by the user without an eye.
    SetId("bob");
    m_boxes.Answer(DialogResult::Yes);
    ASSERT_TRUE(Press("btnDel"));
    // The deletion waits while its verification window is open. Closing the window without an eye
    // ends the wait.
    EXPECT_TRUE(Window().Wait_Del());
    CloseAuth();
    EXPECT_FALSE(Window().Wait_Del());

    // An eye that matches no registration: the window retries, then the user closes it.
    m_boxes.Answer(DialogResult::Yes);
    // Capture 0 matches no record. The deletion stays pending and the window keeps trying after a
    // tick.
    Verify("btnDel", 0);
    EXPECT_TRUE(Window().Wait_Del());
    TickAuth();
    ASSERT_NE(Window().Frm_Auth(), nullptr) << "it tries again";
    CloseAuth();
    EXPECT_FALSE(Window().Wait_Del());

    // The camera cannot start: the error line ends the pending deletion.
    m_fake.SetStartResult(-402);
    // A start failure cancels the pending deletion at once, since no verification can follow.
    m_boxes.Answer(DialogResult::Yes);
    ASSERT_TRUE(Press("btnDel"));
    EXPECT_EQ(Log(), "오류!!! VEXTOR를 연결하십시오");
    EXPECT_FALSE(Window().Wait_Del());
    TickAuth();
    m_fake.SetStartResult(0);

    // "No": nothing is asked of the camera.
    m_boxes.Answer(DialogResult::No);
    ASSERT_TRUE(Press("btnDel"));
    EXPECT_FALSE(Window().Wait_Del());
    EXPECT_EQ(Window().Frm_Auth(), nullptr);
    EXPECT_EQ(ReadFileBytes(DataPath()), before);

    // Ids that cannot be deleted.
    SetId("");
    ASSERT_TRUE(Press("btnDel"));
    EXPECT_EQ(Log(), "삭제할 윈도우 ID가 존재하지 않습니다.");
    SetId("zed");
    ASSERT_TRUE(Press("btnDel"));
    EXPECT_EQ(Log(), "등록된 윈도우 ID가 존재하지 않습니다.");
    // Five boxes were answered Yes or No above. An empty or unknown id is refused before any box
    // is shown.
    EXPECT_EQ(m_boxes.Requests().size(), 5u) << "no box for them";
}

TEST_F(RegistrationWindow, DeletionRefusedBeforeAnyWindowIsForgotten)
{
    // The running user is not registered: verifying, and so deleting, is refused.
    WriteRegistrations({Registration("bob", "pw-b", 2)});
    // Administrator mode does not get around this: verification needs a record for the running
    // user, and here only bob's exists.
    Open({"1"});
    SetId("bob");
    m_boxes.Answer(DialogResult::Yes);
    ASSERT_TRUE(Press("btnDel"));
    EXPECT_EQ(Log(), "등록된 홍채정보가 없습니다. \r\n먼저 홍채정보를 등록하십시오.");
    EXPECT_FALSE(Window().Wait_Del());
    EXPECT_EQ(Window().Frm_Auth(), nullptr);
}
