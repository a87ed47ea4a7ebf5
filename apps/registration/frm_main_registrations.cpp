// The registration window's list and data file: loading, inserting, saving, verifying and deleting.
#include <cctype>

#include "apps/registration/frm_main.h"
#include "apps/registration/main_texts.h"
#include "bridge/registration_file.h"
#include "platform/btlib/btlib_error.h"
#include "platform/forms/message_box.h"

namespace IRIS_App {

using namespace BT_Lib::IRIS;
using Platform::Btlib::CBtlibError;
using Platform::Forms::DialogResult;
using Platform::Forms::MessageBox;
using Platform::Forms::MessageBoxButtons;
using Platform::Forms::MessageBoxIcon;

namespace {

// Windows account names compare ignoring case (ASCII letters; other bytes as they are).
bool EqualsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

void frmMain::Load_IRIS_Info()
{
    m_existUsr = false;
    m_usrPw = BT_Lib::IRIS::NullableSecret();  // wiped: a deleted registration's password must not linger
    txtIris.SetText(MainText::kIrisWaiting);
    m_loadComplete = true;
    m_unusableFile.clear();

    const S_Registration_Load file = Registration_File::Load(m_datPath, frmAuth::SEED_SELECTOR, frmAuth::SEED_CODE);
    // What the last load said is not said again by a load that finds the same (the reload after a refused save).
    const bool toldAlready = file.Problems == m_loadProblems;
    m_loadProblems = file.Problems;
    if (file.Missing) return;  // no file: the list stays as it is
    INF->clearIrisInfo();
    cmbID.ClearItems();
    // Loading stops at the first record that cannot be read; the ones before it stay.
    for (std::size_t i = 0; i < file.Before_First_Problem; ++i) {
        const S_IRIS_Info& info = file.Records[i];
        NullableSecret uid, upw;
        try {
            S_Credentials credentials = Decrypt(info.Win_UID, info.Win_UPW);
            uid = std::move(credentials.Id);
            upw = std::move(credentials.Password);
        } catch (const CBtlibError& e) {
            // Checked by the load a moment ago; only a secret changed meanwhile gets here.
            Problem("record " + std::to_string(i + 1) + ": credentials do not decipher: " + e.what());
            continue;
        }
        INF->setIrisInfo(&info);
        if (info.Usr_ID) cmbID.AddItem(*info.Usr_ID);
        if (uid && EqualsIgnoringCase(*uid, m_usrName)) Show_User_Registration(info, upw);
    }
    if (!file.Complete()) {
        // Whatever was not read stays in the file: no save may replace it (Save_IRIS_Info).
        m_loadComplete = false;
        m_unusableFile = file.File_Problem;
        txtLog.SetText(MainText::kReadError);
        if (!toldAlready)
            for (const std::string& problem : file.Problems) Problem(m_datPath + ": " + problem);
    }
}

void frmMain::Show_User_Registration(const S_IRIS_Info& info, const NullableSecret& password)
{
    m_existUsr = true;
    m_usrPw = password;
    m_ticket = info.L_Tckt;
    m_receipt = info.L_Rcpt;
    // Set before the id, so the change of id keeps them.
    m_captureId = info.Usr_ID.value_or("");
    cmbID.SetText(m_captureId);
    txtPW1.SetText(password.value_or(""));
    txtPW2.SetText(password.value_or(""));
    txtIris.SetText(m_ticket && m_receipt ? MainText::kIrisRegistered : "");
}

bool frmMain::Insert_IRIS_Info()
{
    const std::string id = cmbID.Text();
    const struct {
        bool failed;
        const char* text;
        Platform::Forms::Control& focus;
    } checks[] = {
        {id.empty(), MainText::kEnterId, cmbID},
        {txtPW1.Text().empty(), MainText::kEnterPassword, txtPW1},
        {txtPW2.Text().empty(), MainText::kEnterPassword, txtPW2},
        {txtPW1.Text() != txtPW2.Text(), MainText::kPasswordsDiffer, txtPW1},
    };
    for (const auto& check : checks) {
        if (!check.failed) continue;
        txtLog.SetText(check.text);
        check.focus.Focus();
        return false;
    }
    if (!m_ticket || !m_receipt) {
        txtLog.SetText(MainText::kEnterIris);
        btnOpen_Click();
        return false;
    }

    S_IRIS_Info record;
    record.Usr_ID = id;
    try {
        NullableSecret password = txtPW1.Text();
        S_Credentials credentials = Encrypt(id, password);
        record.Win_UID = std::move(credentials.Id);
        record.Win_UPW = std::move(credentials.Password);
    } catch (const CBtlibError& e) {
        // Never stored without its cipher.
        txtLog.SetText(MainText::kCipherFailed);
        Problem(std::string("cannot encipher the credentials: ") + e.what());
        return false;
    }
    record.L_Tckt = m_ticket;
    record.L_Rcpt = m_receipt;
    // The message after saving names this id and whether it replaced a registration.
    m_savedId = id;
    m_savedWasRegistered = INF->getIrisIndex(id) >= 0;
    INF->setIrisInfo(&record);
    return true;
}

std::optional<std::string> frmMain::Save_IRIS_Info()
{
    // The records a stopped load could not read are not in the list: writing it would drop them.
    if (!m_loadComplete) {
        if (m_unusableFile.empty()) {
            Problem("not saved: " + m_datPath + " holds records that could not be read");
            return std::string(MainText::kSaveRefused);
        }
        const std::string why = m_datPath + ": " + m_unusableFile;
        Problem("not saved: " + why);
        return std::string(MainText::kSaveRefusedFile) + "\r\n(" + why + ")";
    }
    std::vector<S_IRIS_Info> list;
    std::vector<std::string> ids;
    const int count = INF->countIrisInfo();
    for (int index = 0; index < count; ++index) {
        std::optional<S_IRIS_Info> info = INF->getIrisInfo(index);
        if (info->Usr_ID) ids.push_back(*info->Usr_ID);
        list.push_back(std::move(*info));
    }
    // Written whole to a new file and renamed over the old one: a failure leaves the old file.
    std::string reason;
    if (!Registration_File::Save(m_datPath, list, frmAuth::SEED_SELECTOR, frmAuth::SEED_CODE, &reason)) {
        Problem("not saved: " + reason);
        return std::string(MainText::kSaveFailed) + "\r\n(" + reason + ")";
    }
    cmbID.ClearItems();
    for (const std::string& id : ids) cmbID.AddItem(id);
    txtLog.SetText(m_savedId + (m_savedWasRegistered ? MainText::kSavedChanged : MainText::kSavedNew));
    return std::nullopt;
}

bool frmMain::Save_And_Reload()
{
    const std::optional<std::string> failure = Save_IRIS_Info();
    Load_IRIS_Info();
    if (failure) txtLog.SetText(*failure);
    return !failure;
}

void frmMain::Check_IRIS_Info()
{
    if (!m_existUsr || INF->countIrisInfo() == 0) {
        txtLog.SetText(MainText::kNothingRegistered);
        Verification_Failed();
        return;
    }
    txtLog.SetText(MainText::kChecking);
    m_verifyId = cmbID.Text();
    Show_Auth(E_Info_Type::Windows);
}

void frmMain::Delete_IRIS_Info()
{
    if (m_waitDel) return;  // the verification of a deletion is under way
    const std::string id = cmbID.Text();
    if (id.empty()) {
        txtLog.SetText(MainText::kNoIdToDelete);
        return;
    }
    if (INF->getIrisIndex(id) < 0) {
        txtLog.SetText(MainText::kIdNotRegistered);
        return;
    }
    const DialogResult answer = MessageBox::Show(id + MainText::kConfirmDelete, MainText::kConfirmDeleteCaption,
                                                 MessageBoxButtons::YesNo, MessageBoxIcon::Question, this);
    if (answer != DialogResult::Yes) return;
    m_waitDel = true;
    m_deleteQueued = false;
    Check_IRIS_Info();
}

void frmMain::Delete_Verified()
{
    m_deleteQueued = false;
    if (!m_waitDel) return;
    m_waitDel = false;
    const int index = INF->getIrisIndex(m_verifyId);
    if (index >= 0) INF->removeIrisInfo(index);
    if (!Save_And_Reload()) return;
    txtPW1.SetText("");
    txtPW2.SetText("");
    txtIris.SetText("");
    Forget_Capture();
    txtLog.SetText(MainText::kDeleted);
}

}  // namespace IRIS_App
