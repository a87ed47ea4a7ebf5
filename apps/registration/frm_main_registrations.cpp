// The registration window's list and data file: loading, inserting, saving, verifying and deleting.
#include <cctype>

#include "apps/registration/frm_main.h"
#include "apps/registration/main_texts.h"
#include "bridge/iris_util.h"
#include "platform/btlib/btlib_error.h"
#include "platform/btlib/data_recorder.h"
#include "platform/forms/message_box.h"

namespace IRIS_App {

using namespace BT_Lib::IRIS;
using Platform::Btlib::CBtlibError;
using Platform::Btlib::Data_Recorder;
using Platform::Btlib::S_Rec_Data;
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

    Data_Recorder recorder;
    std::string reason;
    bool missing = false;
    const bool opened = recorder.Open(m_datPath, &reason, &missing);
    if (!opened && missing) return;  // no file: the list stays as it is
    INF->clearIrisInfo();
    cmbID.ClearItems();
    // Loading stops at the first record that cannot be read; the ones before it stay.
    auto stop = [&](const std::string& why) {
        m_loadComplete = false;
        txtLog.SetText(MainText::kReadError);
        Problem(std::string(IRIS_Util::IRIS_FILE_PATH + 1) + ": " + why);
    };
    if (!opened) {
        stop(reason);
        return;
    }
    for (int number = 1;; ++number) {
        S_Rec_Data record;
        const int got = recorder.Read_RecData(record, &reason);
        if (got == 0) break;
        if (got < 0) {
            stop(reason);
            break;
        }
        const std::string where = "record " + std::to_string(number) + ": ";
        const std::optional<S_IRIS_Info> info =
            Data_Recorder::Convert_Bytes_To_Object<S_IRIS_Info>(record.Payload, 0, record.Payload.size(), &reason);
        if (!info) {
            stop(where + reason);
            break;
        }
        NullableSecret uid, upw;
        try {
            uid = Decrypt(info->Win_UID);
            upw = Decrypt(info->Win_UPW);
        } catch (const CBtlibError& e) {
            stop(where + "credentials do not decipher: " + e.what());
            break;
        }
        INF->setIrisInfo(&*info);
        if (info->Usr_ID) cmbID.AddItem(*info->Usr_ID);
        if (uid && EqualsIgnoringCase(*uid, m_usrName)) Show_User_Registration(*info, upw);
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
        record.Win_UID = Encrypt(id);
        NullableSecret password = txtPW1.Text();
        record.Win_UPW = Encrypt(password);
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
        Problem(std::string("not saved: ") + (IRIS_Util::IRIS_FILE_PATH + 1) + " holds records that could not be read");
        return std::string(MainText::kSaveRefused);
    }
    std::vector<S_Rec_Data> records;
    std::vector<std::string> ids;
    std::string reason;
    const int count = INF->countIrisInfo();
    for (int index = 0; index < count; ++index) {
        const std::optional<S_IRIS_Info> info = INF->getIrisInfo(index);
        NullableBytes payload = IRIS_Util::Convert_Object_To_Bytes(*info, &reason);
        if (!payload) {
            Problem("not saved: record " + std::to_string(index) + ": " + reason);
            return std::string(MainText::kSaveFailed);
        }
        records.push_back(S_Rec_Data{index, Data_Recorder::Now(), std::move(*payload)});
        if (info->Usr_ID) ids.push_back(*info->Usr_ID);
    }
    // Written whole to a temporary file and renamed over the old one: a failure leaves the old file.
    if (!Data_Recorder::Write_All(m_datPath, records, &reason)) {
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
