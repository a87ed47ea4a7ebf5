// The seed of the text cipher's key: the installation's own secret, in an owner-only file in its state
// folder. There is no built-in seed: without a usable file, no key can be made.
#include <mutex>

#include "bridge/iris_util.h"
#include "platform/os/never_destroyed.h"
#include "platform/os/state_folder.h"

namespace BT_Lib {
namespace IRIS {

namespace {

using Platform::Btlib::CSecretTexts;
using Platform::Btlib::SecretFileStatus;

struct SeedPathState {
    std::mutex lock;
    std::string path;  // named by the caller; empty for the state folder's
};

// Never destroyed: an engine callback that loads the registrations reads it, and may run while the
// process exits.
SeedPathState& PathState()
{
    static Platform::NeverDestroyed<SeedPathState> state;
    return *state;
}

}  // namespace

std::string IRIS_Util::Seed_File_Path(std::string* reason)
{
    SeedPathState& state = PathState();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.path.empty()) {
            if (reason) reason->clear();
            return state.path;
        }
    }
    return State_File_Path(IRIS_SEED_PATH, reason);
}

std::string IRIS_Util::State_File_Path(const char* fileName, std::string* reason)
{
    std::string why;
    const std::string folder = Platform::StateFolder(&why);
    if (reason) *reason = folder.empty() ? "no state folder: " + why : "";
    return folder.empty() ? std::string() : folder + fileName;
}

void IRIS_Util::Set_Seed_File_Path(const std::string& path)
{
    SeedPathState& state = PathState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.path = path;
}

std::optional<CSecretTexts> IRIS_Util::Get_Seed(const std::string& /*name*/, int /*code*/, std::string* reason)
{
    std::string why;
    const std::string path = Seed_File_Path(&why);
    if (path.empty()) {
        if (reason) *reason = why;
        return std::nullopt;
    }
    Platform::KeyText secret;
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
    const std::string path = Seed_File_Path(reason);
    if (path.empty()) return Platform::Btlib::SecretCreateStatus::Failed;
    return Platform::Btlib::CreateSecretFile(path, reason);
}

}  // namespace IRIS
}  // namespace BT_Lib
