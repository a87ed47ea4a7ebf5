#include "platform/os/trusted_settings.h"

#include <unistd.h>

#include "platform/os/file_io.h"
#include "platform/os/path_trust.h"

namespace Platform {

TrustedSettingsStatus ReadTrustedSettingsFile(const std::string& folder, const std::string& name, std::string& text,
                                              std::string& reason)
{
    const std::string path = folder + "/" + name;
    CRegularFile file;
    FileOpenOptions options;
    options.refuseSymlink = true;
    bool missing = false;
    std::string why;
    if (!file.Open(path, options, &why, &missing)) {
        reason = path + ": " + (missing ? std::string("missing") : why);
        return missing ? TrustedSettingsStatus::Missing : TrustedSettingsStatus::Refused;
    }
    why = FolderTrustProblem(folder, ::geteuid());
    if (!why.empty()) {
        reason = why;
        return TrustedSettingsStatus::Refused;
    }
    why = OwnerWriteProblem(file.Status(), ::geteuid());
    if (why.empty() && !file.ReadAll(kSettingsFileMaxBytes, text, &why) && why.empty()) why = "cannot be read";
    if (!why.empty()) {
        reason = path + ": " + why;
        return TrustedSettingsStatus::Refused;
    }
    reason.clear();
    return TrustedSettingsStatus::Read;
}

std::string TrimmedSettingsText(const std::string& text)
{
    const std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

}  // namespace Platform
