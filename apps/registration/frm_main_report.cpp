// The registration window's side of the authentication window's report: an error line, the ticket and
// receipt of an enrolment, or the id and password of a verification.
#include <stdexcept>

#include "apps/registration/frm_main.h"
#include "apps/registration/main_texts.h"
#include "bridge/iris_util.h"
#include "platform/btlib/btlib_error.h"
#include "platform/os/text_between.h"

namespace IRIS_App {

using namespace BT_Lib::IRIS;
using Platform::TextBetween;

void frmMain::Parse_Data(const std::string& text)
{
    if (text.rfind(MainText::kErrorReportPrefix, 0) == 0) {
        txtLog.SetText(text);
        Verification_Failed();
        return;
    }
    if (m_infoType == E_Info_Type::Register)
        Parse_Enrolment(text);
    else if (m_infoType == E_Info_Type::Windows)
        Parse_Verification(text);
}

void frmMain::Parse_Enrolment(const std::string& text)
{
    if (text.find(IRIS_Util::S_TC_MARK) == std::string::npos) return;
    const std::string ticket(TextBetween(text, IRIS_Util::S_TC_MARK, IRIS_Util::E_TC_MARK).value_or(""));
    const std::string receipt(TextBetween(text, IRIS_Util::S_RC_MARK, IRIS_Util::E_RC_MARK).value_or(""));
    try {
        m_ticket = IRIS_Util::ToBytes(ticket);
        m_receipt = IRIS_Util::ToBytes(receipt);
    } catch (const std::invalid_argument&) {
        // Not hexadecimal: no capture, so registering asks for one.
        Problem("the enrolment report is not hexadecimal");
        Forget_Capture();
    }
    // The capture belongs to the id shown (it cannot change while the window captures).
    m_captureId = cmbID.Text();
    txtIris.SetText(MainText::kIrisCaptured);
    txtLog.SetText(MainText::kIrisEntered);
}

void frmMain::Parse_Verification(const std::string& text)
{
    if (text.find(IRIS_Util::S_ID_MARK) == std::string::npos) return;
    NullableSecret id = std::string(TextBetween(text, IRIS_Util::S_ID_MARK, IRIS_Util::E_ID_MARK).value_or(""));
    NullableSecret password =
        std::string(TextBetween(text, IRIS_Util::S_PW_MARK, IRIS_Util::E_PW_MARK).value_or(""));

    bool matched = false;
    const std::optional<S_IRIS_Info> entry = INF->getIrisInfo(*id);
    // Any registered eye passes the authentication window: only the id being verified (or deleted) counts,
    // so one person's eye never verifies, or deletes, another's registration.
    if (entry && *id == m_verifyId) {
        try {
            const S_Credentials stored = Decrypt(entry->Win_UID, entry->Win_UPW);
            matched = stored.Id == *id && stored.Password == *password;
        } catch (const Platform::Btlib::CBtlibError& e) {
            Problem(std::string("the verified registration does not decipher: ") + e.what());
        }
    }
    if (!matched) {
        txtPW1.SetText("");
        txtPW2.SetText("");
        txtIris.SetText("");
        txtLog.SetText(MainText::kNotMatched);
        Verification_Failed();
        return;
    }
    cmbID.SetText(*id);
    txtPW1.SetText(*password);
    txtPW2.SetText(*password);
    txtLog.SetText(MainText::kMatched);
    // The deletion runs once this report has been handled, on the window's thread.
    if (m_waitDel) m_deleteQueued = BeginInvoke([this] { Delete_Verified(); });
}

void frmMain::Verification_Failed()
{
    m_waitDel = false;
    m_deleteQueued = false;
}

}  // namespace IRIS_App
