// The authentication window's results: the engine's callbacks handed to the window's thread, the status
// they show, and the report (standard output through the host's callback, or the loopback connection).
#include <exception>
#include <optional>

#include "apps/common/auth_texts.h"
#include "apps/common/frm_auth.h"
#include "bridge/iris_util.h"
#include "platform/btlib/btlib_error.h"
#include "platform/btlib/secure_wipe.h"

namespace IRIS_App {

using namespace BT_Lib::IRIS;
using Platform::Btlib::WipeBytes;
using Platform::Btlib::WipeText;

namespace {

// Nothing may unwind into the engine's thread: a failure on the window's side is said and dropped.
void Guarded(const char* what, const std::function<void()>& body, const std::function<void(const std::string&)>& problem)
{
    try {
        body();
    } catch (const std::exception& e) {
        problem(std::string(what) + ": " + e.what());
    }
}

}  // namespace

void frmAuth::CB_Certif(const S_IRIS_Info* result)
{
    // The result is valid only during this call, which lasts until the window's thread has handled it
    // (or the window began closing, and the call is dropped).
    Guarded("match result", [&] { Invoke([&] { Certif_Proc(result); }); }, [this](const std::string& line) { Problem(line); });
}

void frmAuth::CB_Regist(const NullableBytes& ticket, const NullableBytes& receipt)
{
    Guarded("enrolment result", [&] { Invoke([&] { Regist_Proc(ticket, receipt); }); },
            [this](const std::string& line) { Problem(line); });
}

void frmAuth::Certif_Proc(const S_IRIS_Info* result)
{
    m_awaitingEye = false;
    const bool logon = m_infoType != E_Info_Type::Identity;
    // In a logon mode only a match is ever reported: a result without one logs nobody on.
    if (logon && result && !result->Matched) result = nullptr;
    std::string text = AuthText::kUnregistered;
    if (result) {
        if (Report_Data(*result)) {
            m_closing = true;
            if (result->Matched)
                text = AuthText::kAuthenticated;
            else if (!result->Usr_ID)
                text.clear();  // mode 3's result without a list: the label stays hidden
            if (logon && m_services.verdict) m_services.verdict(result->Usr_ID.value_or(""));
        } else {
            // The registration no longer deciphers (its secret changed since loading): nothing is
            // reported and the window tries again.
            text = AuthText::kLoadError;
        }
    } else if (logon && m_services.verdict) {
        m_services.verdict(std::nullopt);
    }
    Show_Label(text);
    m_reported = true;
}

void frmAuth::Regist_Proc(const NullableBytes& ticket, const NullableBytes& receipt)
{
    m_awaitingEye = false;
    std::string text = AuthText::kRegistrationError;
    if (ticket && receipt && CB_StdOut) {
        Report_Data(*ticket, *receipt);
        m_closing = true;
        text = AuthText::kRegistered;
    }
    Show_Label(text);
    m_reported = true;
}

bool frmAuth::Report_Data(const S_IRIS_Info& result)
{
    S_IRIS_Info copy = result.Clone();
    if (!NET) {
        try {
            S_Credentials system = Decrypt(result.Sys_UID, result.Sys_UPW);
            S_Credentials windows = Decrypt(result.Win_UID, result.Win_UPW);
            copy.Sys_UID = std::move(system.Id);
            copy.Sys_UPW = std::move(system.Password);
            copy.Win_UID = std::move(windows.Id);
            copy.Win_UPW = std::move(windows.Password);
        } catch (const Platform::Btlib::CBtlibError& e) {
            Problem(std::string("the matched registration does not decipher: ") + e.what());
            return false;
        }
    }
    if (m_infoType == E_Info_Type::Windows || m_infoType == E_Info_Type::System) {
        Usr_Info = S_User_Info{E_Info_Type::Windows, copy.Usr_Name, copy.Win_UID, copy.Win_UPW};
        if (NET) {
            NullableBytes message = IRIS_Util::Encode_Msg(E_Msg_Type::MSG_WIN_USER_ID_PW, &Usr_Info);
            if (message) {
                Send(*message);
                WipeBytes(*message);
            }
        } else if (CB_StdOut) {
            std::string text = std::string(IRIS_Util::S_ID_MARK) + copy.Win_UID.value_or("") + IRIS_Util::E_ID_MARK +
                               IRIS_Util::S_PW_MARK + copy.Win_UPW.value_or("") + IRIS_Util::E_PW_MARK;
            CB_StdOut(text);
            WipeText(text);
        }
        // Nothing needs the deciphered credentials after the report.
        Usr_Info = S_User_Info{};
    } else if (m_infoType == E_Info_Type::Identity && CB_StdOut) {
        NullableBytes bytes = IRIS_Util::Convert_Object_To_Bytes(copy);
        NullableText text = IRIS_Util::ToString(bytes);
        if (text) CB_StdOut(*text);
        if (bytes) WipeBytes(*bytes);
        WipeText(text);
    }
    return true;
}

void frmAuth::Report_Data(const ByteArray& ticket, const ByteArray& receipt)
{
    const std::string text = std::string(IRIS_Util::S_TC_MARK) + *IRIS_Util::ToString(ticket) + IRIS_Util::E_TC_MARK +
                             IRIS_Util::S_RC_MARK + *IRIS_Util::ToString(receipt) + IRIS_Util::E_RC_MARK;
    if (NET)
        Send(std::vector<std::uint8_t>(text.begin(), text.end()));
    else if (CB_StdOut)
        CB_StdOut(text);
}

void frmAuth::Send(const std::vector<std::uint8_t>& message)
{
    if (!NET) return;
    std::string error;
    if (!NET->Send(message, &error)) Problem("loopback send failed: " + error);
}

void frmAuth::Send_Close_Sign()
{
    if (!NET || !NET->Connected()) return;
    const NullableBytes sign = IRIS_Util::Encode_Msg(E_Msg_Type::MSG_CMD_TERMINATED, &Usr_Info);
    if (sign) Send(*sign);
    // The sign is the last thing the peer hears, once.
    NET.reset();
}

}  // namespace IRIS_App
