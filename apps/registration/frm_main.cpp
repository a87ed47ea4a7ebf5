// The registration window: its controls and layout, the start, the buttons, and the authentication
// windows it opens.
#include "apps/registration/frm_main.h"

#include <unistd.h>

#include <exception>

#include "apps/common/program_start.h"
#include "apps/registration/main_texts.h"
#include "apps/registration/product_images.h"
#include "bridge/iris_util.h"
#include "platform/os/invoking_user.h"
#include "platform/os/module.h"
#include "platform/os/state_folder.h"

namespace IRIS_App {

using namespace BT_Lib::IRIS;
using Platform::Forms::ComboBoxStyle;
using Platform::Forms::Font;
using Platform::Forms::FormBorderStyle;
using Platform::Forms::FormStartPosition;
using Platform::Forms::HorizontalAlignment;
using Platform::Forms::PictureBoxSizeMode;

namespace {

// Where each control lies: x, y, width, height (group box children relative to the group box).
struct S_Place {
    int x, y, width, height;
};
constexpr int kClientWidth = 404;
constexpr int kClientHeight = 524;
constexpr S_Place kAtLogo{13, 15, kLogoWidth, kLogoHeight};
constexpr S_Place kAtGroup{14, 159, 378, 312};
constexpr S_Place kAtIdCaption{10, 37, 165, 24};
constexpr S_Place kAtId{175, 34, 193, 28};
constexpr S_Place kAtPasswordCaption{10, 77, 165, 24};
constexpr S_Place kAtPassword{175, 74, 193, 28};
constexpr S_Place kAtConfirmCaption{10, 117, 165, 24};
constexpr S_Place kAtConfirm{175, 114, 193, 28};
constexpr S_Place kAtIrisCaption{10, 157, 165, 24};
constexpr S_Place kAtIris{175, 154, 93, 27};
constexpr S_Place kAtOpen{274, 151, 94, 33};
constexpr S_Place kAtLog{6, 206, 366, 93};
// The row of buttons at y 477: 90 x 35 each, spread over the group box's width.
constexpr int kButtonRowY = 477;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 35;
constexpr int kButtonLefts[] = {14, 110, 206, 302};

void Place(Platform::Forms::Control& control, const S_Place& place)
{
    control.SetBounds(place.x, place.y, place.width, place.height);
}

}  // namespace

frmMain::frmMain(const std::vector<std::string>& args, S_Main_Services services)
    : Form("frmMain"),
      m_services(std::move(services)),
      m_admin(!args.empty() && args[0] == ADMIN_ARGUMENT),
      pictureBox1(*this, "pictureBox1"),
      groupBox1(*this, "groupBox1"),
      lblID(groupBox1, "lblID"),
      lblPW1(groupBox1, "lblPW1"),
      lblPW2(groupBox1, "lblPW2"),
      lblIris(groupBox1, "lblIris"),
      cmbID(groupBox1, "cmbID"),
      txtPW1(groupBox1, "txtPW1"),
      txtPW2(groupBox1, "txtPW2"),
      txtIris(groupBox1, "txtIris"),
      txtLog(groupBox1, "txtLog"),
      btnOpen(groupBox1, "btnOpen"),
      btnSave(*this, "btnSave"),
      btnCheck(*this, "btnCheck"),
      btnDel(*this, "btnDel"),
      btnClose(*this, "btnClose")
{
    // The authentication windows find their libraries and files beside the program, whatever started it.
    const std::string folder = Platform::ProgramFolder();
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) Problem("cannot change to the program's folder " + folder);
    Layout();
    Initialize();
}

frmMain::~frmMain()
{
    m_frmAuth.reset();
    m_closedAuth.reset();
}

void frmMain::Layout()
{
    SetText(MainText::kTitle);
    SetClientSize(kClientWidth, kClientHeight);
    SetFont(Font{MainText::kFontFamily, MainText::kFontPoints, false});
    SetBorderStyle(FormBorderStyle::FixedToolWindow);
    SetStartPosition(FormStartPosition::CenterScreen);
    SetIcon(Program_Icon());

    Place(pictureBox1, kAtLogo);
    pictureBox1.SetSizeMode(PictureBoxSizeMode::StretchImage);
    pictureBox1.SetImage(Product_Logo());

    Place(groupBox1, kAtGroup);
    groupBox1.SetText(MainText::kGroupTitle);
    const struct {
        Platform::Forms::Label& label;
        const char* text;
        S_Place place;
    } captions[] = {{lblID, MainText::kIdCaption, kAtIdCaption},
                    {lblPW1, MainText::kPasswordCaption, kAtPasswordCaption},
                    {lblPW2, MainText::kConfirmCaption, kAtConfirmCaption},
                    {lblIris, MainText::kIrisCaption, kAtIrisCaption}};
    for (const auto& caption : captions) {
        caption.label.SetText(caption.text);
        Place(caption.label, caption.place);
    }
    Place(cmbID, kAtId);
    cmbID.SetEnabled(false);
    Place(txtPW1, kAtPassword);
    Place(txtPW2, kAtConfirm);
    txtPW1.SetPasswordChar('*');
    txtPW2.SetPasswordChar('*');
    Place(txtIris, kAtIris);
    txtIris.SetReadOnly(true);
    txtIris.SetTextAlign(HorizontalAlignment::Center);
    Place(btnOpen, kAtOpen);
    btnOpen.SetText(MainText::kOpen);
    txtLog.SetMultiline(true);
    txtLog.SetReadOnly(true);
    Place(txtLog, kAtLog);

    Platform::Forms::Button* row[] = {&btnSave, &btnCheck, &btnDel, &btnClose};
    const char* rowTexts[] = {MainText::kSave, MainText::kCheck, MainText::kDelete, MainText::kClose};
    for (int i = 0; i < 4; ++i) {
        row[i]->SetBounds(kButtonLefts[i], kButtonRowY, kButtonWidth, kButtonHeight);
        row[i]->SetText(rowTexts[i]);
    }

    btnOpen.Click.Add([this] { btnOpen_Click(); });
    btnSave.Click.Add([this] { btnSave_Click(); });
    btnCheck.Click.Add([this] { btnCheck_Click(); });
    btnDel.Click.Add([this] { btnDel_Click(); });
    btnClose.Click.Add([this] { btnClose_Click(); });
    cmbID.TextChanged.Add([this] { Id_Changed(); });
}

void frmMain::Initialize()
{
    m_folder = m_services.stateFolder.empty() ? Platform::StateFolder() : m_services.stateFolder;
    m_datPath = m_folder.empty() ? std::string() : m_folder + IRIS_Util::IRIS_FILE_PATH;
    m_usrName = m_services.userName.empty() ? Platform::InvokingUserName() : m_services.userName;
    cmbID.SetText(m_usrName);
    m_captureId = m_usrName;
    // Used only as the registration list: it never opens the camera.
    INF = std::make_unique<ICAM_INF>(nullptr, nullptr, nullptr, m_services.engine ? *m_services.engine : Tarsel_Api());
    Load_IRIS_Info();

    std::string text;
    if (m_admin) {
        cmbID.SetEnabled(true);
        cmbID.SetDropDownStyle(ComboBoxStyle::DropDown);
        text = MainText::kAdminListOpen;
        const int count = INF->countIrisInfo();
        for (int i = 0; i < count; ++i) {
            text += INF->getIrisInfo(i)->Usr_ID.value_or("");
            text += i + 1 < count ? MainText::kAdminListSeparator : MainText::kAdminListClose;
        }
    } else if (INF->countIrisInfo() == 0 || !m_existUsr) {
        text = MainText::kWelcome;
    } else {
        text = m_usrName + MainText::kUserRegistered;
    }
    // The starting text replaces what the load wrote; a read error stays in sight below it, since
    // saving is refused until the file is looked at.
    if (!m_loadComplete) {
        if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
        text += MainText::kReadError;
    }
    txtLog.SetText(text);
    txtPW1.Focus();
}

frmAuth* frmMain::Frm_Auth() const
{
    return m_frmAuth && !m_frmAuth->IsClosed() ? m_frmAuth.get() : nullptr;
}

S_Credentials frmMain::Encrypt(const NullableText& id, const NullableText& password)
{
    return frmAuth::Encrypt(id, password);
}

S_Credentials frmMain::Decrypt(const NullableText& id, const NullableText& password)
{
    return frmAuth::Decrypt(id, password);
}

// ---- buttons ----

void frmMain::btnOpen_Click()
{
    Show_Auth(E_Info_Type::Register);
}

void frmMain::btnSave_Click()
{
    if (m_usrPw && txtPW1.Text() == *m_usrPw && txtIris.Text() == MainText::kIrisRegistered) {
        txtLog.SetText(MainText::kAlreadyStored);
        return;
    }
    if (Insert_IRIS_Info()) Save_And_Reload();
}

void frmMain::btnCheck_Click()
{
    Check_IRIS_Info();
}

void frmMain::btnDel_Click()
{
    Delete_IRIS_Info();
}

void frmMain::btnClose_Click()
{
    Close();
}

// ---- authentication windows ----

void frmMain::Show_Auth(E_Info_Type mode)
{
    m_infoType = mode;
    m_closedAuth.reset();
    m_frmAuth.reset();
    S_Auth_Services services;
    services.engine = m_services.engine;
    services.wait = m_services.authWait;
    services.stateFolder = m_folder;
    services.problem = m_services.problem;
    const std::vector<std::string> args = {mode == E_Info_Type::Register ? "2" : "0", "0",
                                           std::to_string(frmAuth::OPTION_KEEP_PROGRAM)};
    // One authentication window at a time: a second one could not open the camera the first holds, and
    // would leave the results of the two mixed up.
    Set_Actions_Enabled(false);
    try {
        m_frmAuth = std::make_unique<frmAuth>(args, [this](const std::string& text) { Parse_Data(text); }, services);
        m_frmAuth->FormClosed.Add([this] { Auth_Closed(); });
        m_frmAuth->Show(*this);
    } catch (const std::exception& e) {
        m_frmAuth.reset();
        Problem(std::string("cannot open the authentication window: ") + e.what());
        txtLog.SetText(MainText::kAuthWindowFailed);
        Set_Actions_Enabled(true);
        if (mode == E_Info_Type::Windows) Verification_Failed();
    }
}

void frmMain::Auth_Closed()
{
    Set_Actions_Enabled(true);
    // The window closed without a verification that allowed the deletion (a miss, a camera failure, or
    // the user closed it).
    if (m_waitDel && !m_deleteQueued) Verification_Failed();
    // It cannot be destroyed inside its own closing: that happens at the next window, or just after.
    m_closedAuth = std::move(m_frmAuth);
    BeginInvoke([this] { m_closedAuth.reset(); });
}

void frmMain::Set_Actions_Enabled(bool enabled)
{
    for (Platform::Forms::Button* button : {&btnOpen, &btnSave, &btnCheck, &btnDel}) button->SetEnabled(enabled);
    // The id cannot change under a capture or verification either.
    if (m_admin) cmbID.SetEnabled(enabled);
}

void frmMain::Id_Changed()
{
    if (cmbID.Text() == m_captureId) return;
    m_captureId = cmbID.Text();
    if (!m_ticket && !m_receipt) return;
    // One person's eye is never stored under another id without a capture.
    Forget_Capture();
    txtIris.SetText(MainText::kIrisWaiting);
}

void frmMain::Forget_Capture()
{
    m_ticket.reset();
    m_receipt.reset();
}

void frmMain::Problem(const std::string& line) const
{
    if (m_services.problem)
        m_services.problem(line);
    else
        Program_Problem(line);
}

}  // namespace IRIS_App
