// The authentication window's registration list, read from the registration data file, and the text
// cipher of the stored user ids and passwords.
#include "apps/common/auth_texts.h"
#include "apps/common/frm_auth.h"
#include "bridge/iris_util.h"
#include "bridge/registration_file.h"

namespace IRIS_App {

using namespace BT_Lib::IRIS;

S_Credentials frmAuth::Encrypt(const NullableText& id, const NullableText& password)
{
    if (!id && !password) return {};
    return Registration_File::Encrypt(id, password, Registration_File::Text_Key(SEED_SELECTOR, SEED_CODE));
}

S_Credentials frmAuth::Decrypt(const NullableText& id, const NullableText& password)
{
    if ((!id || id->empty()) && (!password || password->empty())) return {};
    return Registration_File::Decrypt(id, password, Registration_File::Text_Key(SEED_SELECTOR, SEED_CODE));
}

int frmAuth::Load_IRIS_Info()
{
    // A missing file is an empty list. Every record that cannot be read, checked, converted or deciphered
    // is skipped with its reason, as is one the engine cannot rebuild (never a match, whatever the eye);
    // the others load. None loads when the engine refuses its template settings (it says why itself).
    const S_Registration_Load file = Registration_File::Load(m_datPath, SEED_SELECTOR, SEED_CODE);
    for (const std::string& problem : file.Problems) {
        Show_Label(AuthText::kLoadError);
        Problem(m_datPath + ": " + problem);
    }
    m_loadRefused = !file.Problems.empty();
    int usable = 0;
    for (const S_IRIS_Info& info : file.Records) {
        const E_IRIS_CHECK check = INF->checkIrisInfo(info);
        if (check != E_IRIS_CHECK::USABLE) Show_Label(AuthText::kLoadError);
        if (check == E_IRIS_CHECK::ENGINE_NOT_READY) {
            m_settingsRefused = true;
            INF->clearIrisInfo();
            return 0;
        }
        if (check == E_IRIS_CHECK::UNUSABLE) {
            m_unusable = true;
            continue;
        }
        INF->setIrisInfo(&info);
        ++usable;
    }
    return usable;
}

}  // namespace IRIS_App
