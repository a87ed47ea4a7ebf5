#include "bridge/registration_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "bridge/iris_util.h"
#include "platform/btlib/btlib_error.h"
#include "platform/btlib/data_recorder.h"

namespace BT_Lib {
namespace IRIS {

namespace {

using Platform::Btlib::AES_256;
using Platform::Btlib::CBtlibError;
using Platform::Btlib::Data_Recorder;
using Platform::Btlib::S_Rec_Data;

// 0 when anything (a file, a link, a folder) is at `path`, else why nothing can be seen there (ENOENT: there
// is nothing).
int LookAt(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? 0 : errno;
}

// Why the credentials of `info` may not be used: they do not decipher under `key`, or the enciphered id is
// not the record's own. Empty when they may.
std::string CredentialProblem(const S_IRIS_Info& info, const AES_256::CKey& key)
{
    try {
        // Only checked here; deciphered again where they are used.
        const S_Credentials credentials = Registration_File::Decrypt(info.Win_UID, info.Win_UPW, key);
        if (credentials.Id && (!info.Usr_ID || *credentials.Id != *info.Usr_ID))
            return "credentials of another registration (the enciphered id is not the record's own)";
    } catch (const CBtlibError& e) {
        return std::string("credentials do not decipher: ") + e.what();
    }
    return {};
}

}  // namespace

AES_256::CKey Registration_File::Text_Key(const std::string& seedName, int seedCode)
{
    std::string reason;
    const auto seeds = IRIS_Util::Get_Seed(seedName, seedCode, &reason);
    if (!seeds) throw CBtlibError("no text key: " + reason);
    return AES_256::MakeKey(*seeds);
}

S_Credentials Registration_File::Encrypt(const NullableText& id, const NullableText& password, const AES_256::CKey& key)
{
    S_Credentials out;
    if (id) out.Id = AES_256::Encrypt(*id, "", key);
    if (password) out.Password = AES_256::Encrypt(*password, id.value_or(""), key);
    return out;
}

S_Credentials Registration_File::Decrypt(const NullableText& id, const NullableText& password, const AES_256::CKey& key)
{
    S_Credentials out;
    if (id && !id->empty()) out.Id = AES_256::Decrypt(*id, "", key);
    // Bound to the id it was enciphered beside: a password moved next to another id does not decipher.
    if (password && !password->empty()) out.Password = AES_256::Decrypt(*password, out.Id.value_or(""), key);
    return out;
}

S_Registration_Load Registration_File::Load(const std::string& path, const std::string& seedName, int seedCode)
{
    S_Registration_Load result;
    std::optional<AES_256::CKey> key;
    try {
        key = Text_Key(seedName, seedCode);
    } catch (const CBtlibError& e) {
        // No key can check or decipher a record: none loads. Only when neither the secret nor the data file
        // is there (nothing registered yet) is that no problem; a secret or a file that cannot be looked
        // at (a state folder the user may not read) is one, whatever else is there.
        const std::string keyPath = IRIS_Util::Seed_File_Path();
        if (!keyPath.empty() && LookAt(keyPath) == ENOENT) {
            const int data = LookAt(path);
            if (data == ENOENT) {
                result.Missing = true;
                return result;
            }
            if (data != 0) {
                result.File_Problem = std::string("cannot be looked at: ") + std::strerror(data);
                result.Problems.push_back(result.File_Problem);
                return result;
            }
        }
        result.File_Problem = e.what();
        result.Problems.push_back(result.File_Problem);
        return result;
    }
    const Platform::Btlib::S_Rec_File file = Data_Recorder::Read_All(path, *key, [&](const S_Rec_Data& record) {
        std::string reason;
        std::optional<S_IRIS_Info> info =
            IRIS_Util::Convert_Bytes_To_Object<S_IRIS_Info>(record.Payload, 0, record.Payload.size(), &reason);
        if (!info) return reason;
        reason = CredentialProblem(*info, *key);
        if (reason.empty()) result.Records.push_back(std::move(*info));
        return reason;
    });
    result.Problems = file.Problems;
    result.Before_First_Problem = file.Before_First_Problem;
    result.Missing = file.Missing;
    result.File_Problem = file.File_Problem;
    return result;
}

bool Registration_File::Save(const std::string& path, const std::vector<S_IRIS_Info>& list, const std::string& seedName,
                             int seedCode, std::string* reason)
{
    try {
        const AES_256::CKey key = Text_Key(seedName, seedCode);
        std::vector<S_Rec_Data> records;
        std::string why;
        for (std::size_t index = 0; index < list.size(); ++index) {
            NullableBytes payload = IRIS_Util::Convert_Object_To_Bytes(list[index], &why);
            if (!payload) {
                if (reason) *reason = "record " + std::to_string(index + 1) + ": " + why;
                return false;
            }
            records.push_back(S_Rec_Data{static_cast<std::int32_t>(index), Data_Recorder::Now(), std::move(*payload)});
        }
        return Data_Recorder::Write_All(path, records, key, reason);
    } catch (const CBtlibError& e) {
        if (reason) *reason = e.what();
        return false;
    }
}

}  // namespace IRIS
}  // namespace BT_Lib
