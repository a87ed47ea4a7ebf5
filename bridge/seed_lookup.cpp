// The seed of the text cipher's key: the installation's own secret, in an owner-only file beside the
// programs. There is no built-in seed: without a usable file, no key can be made.
#include <mutex>

#include "bridge/iris_util.h"
#include "platform/os/module.h"

namespace BT_Lib {
namespace IRIS {

namespace {

using Platform::Btlib::CSecretTexts;
using Platform::Btlib::SecretFileStatus;

struct SeedPathState {
    std::mutex lock;
    std::string path;  // named by the caller; empty for the program's folder
};

SeedPathState& PathState()
{
    static SeedPathState state;
    return state;
}

}  // namespace

std::string IRIS_Util::Seed_File_Path()
{
    SeedPathState& state = PathState();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.path.empty()) return state.path;
    }
    const std::string folder = Platform::ProgramFolder();
    return folder.empty() ? std::string() : folder + IRIS_SEED_PATH;
}

void IRIS_Util::Set_Seed_File_Path(const std::string& path)
{
    SeedPathState& state = PathState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.path = path;
}

std::optional<CSecretTexts> IRIS_Util::Get_Seed(const std::string& /*name*/, int /*code*/, std::string* reason)
{
    const std::string path = Seed_File_Path();
    if (path.empty()) {
        if (reason) *reason = "the program's folder cannot be found";
        return std::nullopt;
    }
    Platform::KeyText secret;
    std::string why;
    if (Platform::Btlib::ReadSecretFile(path, secret, &why) != SecretFileStatus::Loaded) {
        if (reason) *reason = path + ": " + why;
        return std::nullopt;
    }
    CSecretTexts seeds;
    seeds.Add(std::move(secret));
    return seeds;
}

Platform::Btlib::SecretCreateStatus IRIS_Util::Create_Seed_File(std::string* reason)
{
    const std::string path = Seed_File_Path();
    if (path.empty()) {
        if (reason) *reason = "the program's folder cannot be found";
        return Platform::Btlib::SecretCreateStatus::Failed;
    }
    return Platform::Btlib::CreateSecretFile(path, reason);
}

}  // namespace IRIS
}  // namespace BT_Lib
