// The authentication window's registration list, read from the registration data file, and the text
// cipher of the stored user ids and passwords.
#include "apps/common/auth_texts.h"
#include "apps/common/frm_auth.h"
#include "bridge/iris_util.h"
#include "platform/btlib/aes_256.h"
#include "platform/btlib/btlib_error.h"
#include "platform/btlib/data_recorder.h"

namespace IRIS_App {

using namespace BT_Lib::IRIS;
using Platform::Btlib::AES_256;
using Platform::Btlib::CBtlibError;
using Platform::Btlib::Data_Recorder;

namespace {

AES_256::CKey TextKey()
{
    std::string reason;
    const auto seeds = IRIS_Util::Get_Seed(frmAuth::SEED_SELECTOR, frmAuth::SEED_CODE, &reason);
    if (!seeds) throw CBtlibError("no text key: " + reason);
    return AES_256::MakeKey(*seeds);
}

}  // namespace

NullableSecret frmAuth::Encrypt(const NullableText& text)
{
    if (!text) return std::nullopt;
    return AES_256::Encrypt(*text, TextKey());
}

NullableSecret frmAuth::Decrypt(const NullableText& text)
{
    if (!text || text->empty()) return std::nullopt;
    return AES_256::Decrypt(*text, TextKey());
}

int frmAuth::Load_IRIS_Info()
{
    // A missing file is an empty list. Every record that cannot be read, converted or deciphered is
    // skipped with its reason; the others load.
    const Platform::Btlib::S_Rec_File file = Data_Recorder::Read_All(m_datPath);
    auto skip = [&](const std::string& why) {
        Show_Label(AuthText::kLoadError);
        Problem(std::string(IRIS_Util::IRIS_FILE_PATH + 1) + ": " + why);
    };
    for (const std::string& problem : file.Problems) skip(problem);
    int added = 0;
    for (const Platform::Btlib::S_Rec_Data& record : file.Records) {
        const std::string where = "record " + std::to_string(record.Index) + ": ";
        std::string reason;
        const std::optional<S_IRIS_Info> info =
            Data_Recorder::Convert_Bytes_To_Object<S_IRIS_Info>(record.Payload, 0, record.Payload.size(), &reason);
        if (!info) {
            skip(where + reason);
            continue;
        }
        try {
            // Only checked here; deciphered again for a report.
            Decrypt(info->Win_UID);
            Decrypt(info->Win_UPW);
        } catch (const CBtlibError& e) {
            skip(where + "credentials do not decipher: " + e.what());
            continue;
        }
        INF->setIrisInfo(&*info);
        ++added;
    }
    return added;
}

}  // namespace IRIS_App
