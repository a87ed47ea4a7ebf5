// The registration window: registers the eye of a Windows account (the typed id and password, and the
// ticket and receipt an enrolment authentication window captures) in the registration data file beside the
// program, which the authentication program reads at every logon; it also re-registers, verifies and
// deletes. In administrator mode (first argument "1") any registered id can be chosen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/common/frm_auth.h"
#include "bridge/icam_inf.h"
#include "bridge/iris_records.h"
#include "platform/forms/button.h"
#include "platform/forms/combo_box.h"
#include "platform/forms/form.h"
#include "platform/forms/group_box.h"
#include "platform/forms/label.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/text_box.h"

namespace IRIS_App {

// What the window reaches outside itself; each empty entry takes the program's own.
struct S_Main_Services {
    // The engine of the authentication windows; null: the engine library the bridge is linked with.
    const BT_Lib::IRIS::S_Vextor3_Api* engine = nullptr;
    // Folder of the registration data file; empty: the installation's state folder.
    std::string stateFolder;
    // Name of the person registering; empty: the one who started the program (Platform::InvokingUserName).
    std::string userName;
    // The authentication windows' one-second wait after a report; empty: they sleep.
    std::function<void(std::uint32_t)> authWait;
    // Receives one line per problem the window shows only briefly or not at all (why a record could not
    // be read, why a save failed), also those of its authentication windows; empty: the program's problem
    // lines (Program_Problem). Never given key material or plain text.
    std::function<void(const std::string&)> problem;
};

class frmMain : public Platform::Forms::Form {
public:
    // Argument that starts administrator mode.
    static constexpr const char* ADMIN_ARGUMENT = "1";

    // Builds the window, loads the registrations and shows the starting text. Window's thread only.
    // Raises what the window's toolkit raises.
    explicit frmMain(const std::vector<std::string>& args, S_Main_Services services = {});
    // Closes an authentication window still open (and its camera) first.
    ~frmMain() override;

    // Receives a report of the authentication window (window's thread): an error line, an enrolment's
    // ticket and receipt, or a verification's id and password.
    void Parse_Data(const std::string& text);

    // The text cipher of the stored ids and passwords, each password bound to its id (frmAuth's).
    static BT_Lib::IRIS::S_Credentials Encrypt(const BT_Lib::IRIS::NullableText& id,
                                               const BT_Lib::IRIS::NullableText& password);
    static BT_Lib::IRIS::S_Credentials Decrypt(const BT_Lib::IRIS::NullableText& id,
                                               const BT_Lib::IRIS::NullableText& password);

    // ---- state, for the program's tests ----
    const std::string& Dat_Path() const { return m_datPath; }
    const std::string& Usr_Name() const { return m_usrName; }
    bool Admin_Mode() const { return m_admin; }
    bool Exist_Usr() const { return m_existUsr; }
    bool Wait_Del() const { return m_waitDel; }
    BT_Lib::IRIS::E_Info_Type Info_Type() const { return m_infoType; }
    const BT_Lib::IRIS::NullableBytes& L_Tckt() const { return m_ticket; }
    const BT_Lib::IRIS::NullableBytes& L_Rcpt() const { return m_receipt; }
    // False after a load that stopped at a record it could not read: saving is then refused.
    bool Load_Complete() const { return m_loadComplete; }
    // The registration list (window's copy).
    const BT_Lib::IRIS::ICAM_INF& Registrations() const { return *INF; }
    // The authentication window now open, or null.
    frmAuth* Frm_Auth() const;

private:
    void Layout();
    void Initialize();
    void Load_IRIS_Info();
    // The running user's registration, found by the load: shown, with its ticket and receipt taken.
    void Show_User_Registration(const BT_Lib::IRIS::S_IRIS_Info& info, const BT_Lib::IRIS::NullableSecret& password);
    bool Insert_IRIS_Info();
    // Writes the list as the data file. Nullopt when saved (txtLog says so); otherwise the text that says
    // why nothing was written.
    std::optional<std::string> Save_IRIS_Info();
    // Save_IRIS_Info, then Load_IRIS_Info (also after a failed save, so the window shows what the file
    // holds); true when saved. A failure's text is left in txtLog.
    bool Save_And_Reload();
    void Check_IRIS_Info();
    void Delete_IRIS_Info();
    // The second phase of a deletion, after the verification of the id to delete.
    void Delete_Verified();

    void btnOpen_Click();
    void btnSave_Click();
    void btnCheck_Click();
    void btnDel_Click();
    void btnClose_Click();

    // Opens an authentication window in `mode` (Register or Windows) reporting to Parse_Data.
    void Show_Auth(BT_Lib::IRIS::E_Info_Type mode);
    void Auth_Closed();
    void Set_Actions_Enabled(bool enabled);
    void Parse_Enrolment(const std::string& text);
    void Parse_Verification(const std::string& text);
    // Every outcome of a verification but success ends a waiting deletion.
    void Verification_Failed();
    // The id shown changed: a ticket and receipt captured or loaded for another id are dropped.
    void Id_Changed();
    void Forget_Capture();
    void Problem(const std::string& line) const;

    S_Main_Services m_services;
    bool m_admin = false;
    std::string m_folder;  // of the registration data file
    std::string m_datPath;
    std::string m_usrName;
    BT_Lib::IRIS::NullableSecret m_usrPw;
    bool m_existUsr = false;
    bool m_waitDel = false;
    BT_Lib::IRIS::E_Info_Type m_infoType = BT_Lib::IRIS::E_Info_Type::Windows;
    BT_Lib::IRIS::NullableBytes m_ticket, m_receipt;
    // The id the ticket and receipt above belong to (captured or loaded for).
    std::string m_captureId;
    // The id a verification (or the deletion it allows) is for.
    std::string m_verifyId;
    bool m_deleteQueued = false;
    // The id the last entry was made for, and whether it was registered before (the message after saving).
    std::string m_savedId;
    bool m_savedWasRegistered = false;
    bool m_loadComplete = true;
    // Why the last load could not read the file at all (empty when it was read, whole or in part).
    std::string m_unusableFile;
    // The lines the last load said.
    std::vector<std::string> m_loadProblems;

    Platform::Forms::PictureBox pictureBox1;
    Platform::Forms::GroupBox groupBox1;
    Platform::Forms::Label lblID, lblPW1, lblPW2, lblIris;
    Platform::Forms::ComboBox cmbID;
    Platform::Forms::TextBox txtPW1, txtPW2, txtIris, txtLog;
    Platform::Forms::Button btnOpen, btnSave, btnCheck, btnDel, btnClose;
    std::unique_ptr<BT_Lib::IRIS::ICAM_INF> INF;
    std::unique_ptr<frmAuth> m_frmAuth;
    // An authentication window that has closed, kept until it can be destroyed outside its own events.
    std::unique_ptr<frmAuth> m_closedAuth;
};

}  // namespace IRIS_App
