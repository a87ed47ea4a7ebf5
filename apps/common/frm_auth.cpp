// The authentication window: its controls and placement, the camera's start and retry, the timer, and
// closing.
#include "apps/common/frm_auth.h"

#include <unistd.h>

#include <cstdio>

#include "apps/common/auth_arguments.h"
#include "apps/common/auth_texts.h"
#include "apps/common/program_start.h"
#include "bridge/iris_util.h"
#include "platform/forms/application.h"
#include "platform/os/clock.h"
#include "platform/os/module.h"

namespace IRIS_App {

using namespace BT_Lib::IRIS;
using Platform::Forms::Application;
using Platform::Forms::Color;
using Platform::Forms::ContentAlignment;
using Platform::Forms::Font;
using Platform::Forms::FormBorderStyle;
using Platform::Forms::FormClosingEventArgs;

namespace {

constexpr int kClientWidth = 640;
constexpr int kClientHeight = 380;
// The preview is 640 x 480 placed 100 rows up, so its middle 380 rows show.
constexpr int kPreviewTop = -100;
constexpr int kPreviewWidth = 640;
constexpr int kPreviewHeight = 480;
// Height of the status label: one line of its 36-point face.
constexpr int kLabelHeight = 64;
const char* const kFontFamily = "맑은 고딕";

}  // namespace

frmAuth::frmAuth(const std::vector<std::string>& args, CB_Redirect cbStdOut, S_Auth_Services services)
    : Form("frmAuth"),
      m_services(std::move(services)),
      picCam(*this, "picCam"),
      lblPrint(*this, "lblPrint"),
      timer1(*this, "timer1")
{
    // Relative paths of the libraries below resolve beside the program, whatever started it.
    const std::string folder = Platform::ProgramFolder();
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) Problem("cannot change to the program's folder " + folder);
    Layout();
    Initialize(args);
    CB_StdOut = std::move(cbStdOut);
    Start_Camera();
}

frmAuth::~frmAuth()
{
    // Also when the window goes without having been closed. Closing the camera waits for a delivery under
    // way, which may itself wait in Invoke for this thread: that wait is let go first.
    RefuseCalls();
    Close_Camera();
    Send_Close_Sign();
    INF.reset();
}

void frmAuth::Layout()
{
    SetBorderStyle(FormBorderStyle::FixedToolWindow);
    SetClientSize(kClientWidth, kClientHeight);
    SetFont(Font{kFontFamily, 9.0, false});
    picCam.SetBounds(0, kPreviewTop, kPreviewWidth, kPreviewHeight);
    picCam.SetBackColor(Color::Black());
    timer1.SetInterval(TIMER_INTERVAL_MS);
    timer1.Tick.Add([this] { Timer_Tick(); });
    timer1.Start();
    Load.Add([this] {
        // Top centre of the primary screen, above other windows.
        const Platform::Forms::Rectangle screen = Application::PrimaryScreen();
        SetLocation(screen.x + screen.width / 2 - Width() / 2, screen.y);
        SetTopMost(true);
    });
    FormClosing.Add([this](FormClosingEventArgs&) {
        if (m_option == OPTION_KEEP_PROGRAM) return;
        if (m_services.exitApplication)
            m_services.exitApplication();
        else
            Application::Exit();
    });
    FormClosed.Add([this] {
        Close_Camera();
        Send_Close_Sign();
    });
}

void frmAuth::Initialize(const std::vector<std::string>& args)
{
    const S_Auth_Arguments arguments = Parse_Auth_Arguments(args);

    // The status label lies over the preview, transparent, in large green type.
    lblPrint.SetParent(picCam);
    lblPrint.SetFont(Font{kFontFamily, 36.0, true});
    lblPrint.SetForeColor(Color::Green());
    lblPrint.SetBackColor(Color::Transparent());
    lblPrint.SetTextAlign(ContentAlignment::MiddleCenter);
    lblPrint.SetSize(picCam.Width(), kLabelHeight);
    lblPrint.SetLocation(0, Height() / 2 + lblPrint.Height() / 2);
    lblPrint.SetVisible(false);

    INF = std::make_unique<ICAM_INF>(
        [this](const NullableBytes& t, const NullableBytes& r, const Bitmap&) { CB_Regist(t, r); },
        [this](const S_IRIS_Info* result) { CB_Certif(result); }, nullptr,
        m_services.engine ? *m_services.engine : Tarsel_Api());
    m_datPath = m_services.stateFolder.empty() ? IRIS_Util::State_File_Path(IRIS_Util::IRIS_FILE_PATH)
                                               : m_services.stateFolder + IRIS_Util::IRIS_FILE_PATH;
    m_infoType = static_cast<E_Info_Type>(arguments.mode);
    m_destPort = arguments.port;
    m_option = arguments.option;

    std::string title = AuthText::kTitle;
    if (m_infoType == E_Info_Type::Register) {
        title += AuthText::kTitleRegister;
    } else if (m_infoType == E_Info_Type::Identity) {
        title += AuthText::kTitleIdentity;
    } else {
        title += AuthText::kTitleLogon;
        if (Load_IRIS_Info() == 0) No_Registrations();
    }
    SetText(title);

    if (m_destPort > 0) {
        NET = std::make_unique<Platform::Btlib::Network_IO3>();
        Platform::Btlib::S_Interface_Info where;
        where.IP = Dest_IP;
        where.Port = m_destPort;
        std::string error;
        if (!NET->Connect(where, &error)) {
            Show_Label(AuthText::kNetworkError);
            Problem("loopback port " + std::to_string(m_destPort) + ": " + error);
            NET.reset();
        }
    }
    Usr_Info = S_User_Info{};
}

void frmAuth::No_Registrations()
{
    // No eye can match an empty list: a capture would only lead to a report that logs nobody on.
    m_noLogon = true;
    const bool refused = m_settingsRefused || m_loadRefused || m_unusable;
    const std::string shown = refused ? AuthText::kLoadError : AuthText::kNoRegistrations;
    Show_Label(shown);
    // The line names what the window shows, for whoever reads standard error instead.
    const char* why =
        m_settingsRefused ? "the template settings are refused: no registration can be checked, no logon is possible"
        : m_loadRefused   ? "no registration could be read: no logon is possible"
        : m_unusable      ? "no registration is usable under the template settings: no logon is possible"
                          : "no registrations: no logon is possible";
    Problem(shown + " - " + why);
}

void frmAuth::Start_Camera()
{
    if (m_noLogon || INF->Camera_Opened()) return;
    m_closing = false;
    lblPrint.SetVisible(false);
    if (!INF->openCamera(E_Camera_Type::CAMERA_VEXTOR, &picCam)) {
        Show_Label(AuthText::kCameraInitFailed);
        m_closing = true;
        m_reported = true;
        return;
    }
    const E_SCAN_START started = INF->startScan(m_infoType == E_Info_Type::Register, true);
    if (started == E_SCAN_START::ENGINE_NOT_READY) {
        Settings_Refused();
        return;
    }
    if (started != E_SCAN_START::STARTED) {
        Show_Label(AuthText::kCameraConnectFailed);
        m_closing = true;
        m_reported = true;
        if (CB_StdOut) CB_StdOut(AuthText::kConnectVextorLine);
        return;
    }
    m_awaitingEye = true;
}

void frmAuth::Settings_Refused()
{
    // No eye could give a template: the window closes after its second, as after a camera that failed, but
    // blames no camera. (The engine has said why.)
    const std::string shown = m_infoType == E_Info_Type::Register ? AuthText::kRegistrationError : AuthText::kLoadError;
    Show_Label(shown);
    Problem(shown + " - the template settings are refused: no eye can be captured");
    m_closing = true;
    m_reported = true;
}

void frmAuth::Close_Camera()
{
    m_awaitingEye = false;
    // Also clears an engine a removal closed.
    if (INF) INF->closeCamera();
    lblPrint.SetVisible(false);
}

void frmAuth::Camera_Lost()
{
    m_awaitingEye = false;
    Show_Label(AuthText::kCameraConnectFailed);
    m_closing = true;
    m_reported = true;
    if (CB_StdOut) CB_StdOut(AuthText::kConnectVextorLine);
}

void frmAuth::Show_Label(const std::string& text)
{
    lblPrint.SetText(text);
    lblPrint.SetVisible(!text.empty());
}

void frmAuth::Request_Close()
{
    // The result's second is never cut short; after a miss nothing is worth the camera opening again.
    if (!Closes_By_Itself()) Close();
}

void frmAuth::Timer_Tick()
{
    if (!m_reported) {
        if (m_awaitingEye && !INF->Camera_Opened()) Camera_Lost();
        return;
    }
    // Cleared first: a restart that fails sets it again, and the next round must see that.
    m_reported = false;
    if (m_services.wait)
        m_services.wait(REPORT_WAIT_MS);
    else
        Platform::Sleep(REPORT_WAIT_MS);
    if (m_closing) {
        Close();
        return;
    }
    lblPrint.SetVisible(false);
    Close_Camera();
    Start_Camera();
}

void frmAuth::Problem(const std::string& line) const
{
    if (m_services.problem)
        m_services.problem(line);
    else
        Program_Problem(line);
}

}  // namespace IRIS_App
