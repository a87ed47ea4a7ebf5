// The authentication window: captures one eye and reports it. For logon (modes 0 and 1) it matches the
// eye against the registration list and reports the matched Windows user id and password; for enrolment
// (mode 2) it reports the new ticket and receipt; in mode 3 it reports the serialised match result. The
// authentication program shows it as its main window and reports on standard output; the registration
// program shows it inside its own process and takes the report through the callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/icam_inf.h"
#include "bridge/iris_records.h"
#include "bridge/registration_file.h"
#include "platform/btlib/network_io3.h"
#include "platform/forms/form.h"
#include "platform/forms/label.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/timer.h"

namespace IRIS_App {

// The host's report callback: one report line (without line end) per call.
using CB_Redirect = std::function<void(const std::string& text)>;

// What the window reaches outside itself; each empty entry takes the program's own.
struct S_Auth_Services {
    // The engine; null: the engine library the bridge is linked with.
    const BT_Lib::IRIS::S_Vextor3_Api* engine = nullptr;
    // The timer's one-second wait, in milliseconds; empty: the thread sleeps.
    std::function<void(std::uint32_t)> wait;
    // Ends the application's message loop; empty: Platform::Forms::Application::Exit.
    std::function<void()> exitApplication;
    // Folder of the registration data file; empty: the installation's state folder.
    std::string stateFolder;
    // Receives one line for each problem the window cannot show for long (a skipped registration record, a
    // failed loopback connection or send, a logon mode with no registration); empty: the program's problem
    // lines (Program_Problem). Never given key material or plain text.
    std::function<void(const std::string&)> problem;
    // Hears the outcome of each comparison in a logon mode: the id of the registration that matched (and was
    // reported), or nullopt when no registration matched. Never given a password. Empty: nobody hears it.
    std::function<void(const std::optional<std::string>& matchedId)> verdict;
};

class frmAuth : public Platform::Forms::Form {
public:
    // Fixed selector and code the window asks the text key's seed with.
    static constexpr const char* SEED_SELECTOR = "BTAUTH";
    static constexpr int SEED_CODE = 240511;
    static constexpr int TIMER_INTERVAL_MS = 100;
    static constexpr std::uint32_t REPORT_WAIT_MS = 1000;
    static constexpr int OPTION_KEEP_PROGRAM = 255;
    static constexpr const char* Dest_IP = "127.0.0.1";

    // Makes the window from the three integer arguments (see auth_arguments.h) and the host's report
    // callback (may be empty), loads the registrations (logon modes; each one the engine cannot rebuild
    // under the template settings is left out), connects the loopback port when one above 0 is given, and
    // starts the camera. In a logon mode that loaded no usable registration the camera never starts and
    // nothing is ever reported: the window shows why ("홍채정보가 없습니다.", or "등록정보 로드 에러." when
    // the file, a record, a registration or the engine's template settings were refused) until it is closed.
    // A capture the engine will not start because it refuses its template settings is not a camera's
    // failure: the window shows "등록 오류입니다." (enrolment) or "등록정보 로드 에러.", reports nothing and
    // closes a second later. Window's thread only. Raises what the window's toolkit raises; the window is then gone.
    frmAuth(const std::vector<std::string>& args, CB_Redirect cbStdOut, S_Auth_Services services = {});
    // Closes the camera (waiting for the engine's threads) before the preview goes.
    ~frmAuth() override;

    BT_Lib::IRIS::E_Info_Type Info_Type() const { return m_infoType; }
    int Dest_Port() const { return m_destPort; }
    int Option() const { return m_option; }
    const std::string& Dat_Path() const { return m_datPath; }
    bool Closing() const { return m_closing; }
    bool Reported() const { return m_reported; }
    // A result is on screen that the window closes on by itself once it has had its second (a report, or a
    // camera that failed); after a miss the window starts the camera again instead.
    bool Closes_By_Itself() const { return m_reported && m_closing; }
    // A close request from outside the window (its host's, or the end of its report's reader): closes the
    // window now, unless it closes by itself, whose close then comes instead, a second later at most.
    void Request_Close();
    // A logon mode with no registration loaded: no capture, no report.
    bool No_Logon() const { return m_noLogon; }

    // Enciphers an id and its password with the text key made from the installation's secret
    // (Registration_File::Encrypt: the password bound to its id); null stays null. Raises
    // Platform::Btlib::CBtlibError when there is no usable secret or the cipher fails.
    static BT_Lib::IRIS::S_Credentials Encrypt(const BT_Lib::IRIS::NullableText& id,
                                               const BT_Lib::IRIS::NullableText& password);
    // Deciphers a pair Encrypt made; null for a null or empty text. Raises CBtlibError for anything that does
    // not decipher under the key (a password moved beside another id included), or when there is no usable
    // secret.
    static BT_Lib::IRIS::S_Credentials Decrypt(const BT_Lib::IRIS::NullableText& id,
                                               const BT_Lib::IRIS::NullableText& password);

private:
    void Initialize(const std::vector<std::string>& args);
    void Layout();
    int Load_IRIS_Info();
    // A logon mode loaded nothing: says why, on the label and in one problem line, and allows no capture.
    void No_Registrations();
    void Start_Camera();
    void Close_Camera();
    void Show_Label(const std::string& text);
    void Timer_Tick();
    // The camera went away while the window waited for an eye: as a capture that could not start.
    void Camera_Lost();
    // The capture could not start because the engine refuses its template settings: says so, on the label and
    // in one problem line, reports nothing, and closes a second later.
    void Settings_Refused();

    // Engine's thread: hand the result to the window's thread and wait for it.
    void CB_Certif(const BT_Lib::IRIS::S_IRIS_Info* result);
    void CB_Regist(const BT_Lib::IRIS::NullableBytes& ticket, const BT_Lib::IRIS::NullableBytes& receipt);
    // Window's thread.
    void Certif_Proc(const BT_Lib::IRIS::S_IRIS_Info* result);
    void Regist_Proc(const BT_Lib::IRIS::NullableBytes& ticket, const BT_Lib::IRIS::NullableBytes& receipt);
    // False when the credentials could not be deciphered (nothing is reported then).
    bool Report_Data(const BT_Lib::IRIS::S_IRIS_Info& result);
    void Report_Data(const BT_Lib::IRIS::ByteArray& ticket, const BT_Lib::IRIS::ByteArray& receipt);
    void Send(const std::vector<std::uint8_t>& message);
    // Sends MSG_CMD_TERMINATED over the connection, once, and ends it.
    void Send_Close_Sign();
    void Problem(const std::string& line) const;

    S_Auth_Services m_services;
    BT_Lib::IRIS::E_Info_Type m_infoType = BT_Lib::IRIS::E_Info_Type::Windows;
    int m_destPort = 0;
    int m_option = 0;
    std::string m_datPath;
    CB_Redirect CB_StdOut;
    BT_Lib::IRIS::S_User_Info Usr_Info;
    bool m_closing = false;
    bool m_reported = false;
    // The camera started and no result has come yet: a camera that closes now was lost.
    bool m_awaitingEye = false;
    bool m_noLogon = false;
    // The load refused the file or a record of it.
    bool m_loadRefused = false;
    // A registration read from the file was left out: the engine cannot rebuild it, so it could never match.
    bool m_unusable = false;
    // The engine refuses its template settings: no registration could be checked, none was loaded.
    bool m_settingsRefused = false;

    Platform::Forms::PictureBox picCam;
    Platform::Forms::Label lblPrint;
    Platform::Forms::Timer timer1;
    std::unique_ptr<Platform::Btlib::Network_IO3> NET;
    // Declared last: disposed first, before the preview it renders into.
    std::unique_ptr<BT_Lib::IRIS::ICAM_INF> INF;
};

}  // namespace IRIS_App
