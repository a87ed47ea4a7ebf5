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
    // is skipped with its reason; the others load.
    const S_Registration_Load file = Registration_File::Load(m_datPath, SEED_SELECTOR, SEED_CODE);
    for (const std::string& problem : file.Problems) {
        Show_Label(AuthText::kLoadError);
        Problem(std::string(IRIS_Util::IRIS_FILE_PATH + 1) + ": " + problem);
    }
    for (const S_IRIS_Info& info : file.Records) INF->setIrisInfo(&info);
    return static_cast<int>(file.Records.size());
}

}  // namespace IRIS_App
