/*
 * Reads a settings file only after checking where it came from, then splits text into name and
 * value lines. ReadTrustedSettingsFile opens without following a link, checks the folder and the
 * file's owner and write bits, and only then reads with a size cap. SettingsLines parses any text
 * and shares no state with the reader.
 */
#include "platform/os/trusted_settings.h"

#include <unistd.h>

#include "platform/os/file_io.h"
#include "platform/os/path_trust.h"

namespace Platform {

namespace {

// `text` without leading and trailing blanks.
std::string TrimmedSettingsText(const std::string& text)
{
    const std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

}  // namespace

TrustedSettingsStatus ReadTrustedSettingsFile(const std::string& folder, const std::string& name, std::string& text,
                                              std::string& reason)
{
    const std::string path = folder + "/" + name;
    CRegularFile file;
    FileOpenOptions options;
    options.refuseSymlink = true;
    bool missing = false;
    std::string why;
    // The open comes before the folder check, so a missing file is reported as Missing even in a
    // folder that would be refused.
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
    // ReadAll runs only when the owner check passed; a failed read without a reason gets a generic
    // one, so a refusal always carries text.
    if (why.empty() && !file.ReadAll(kSettingsFileMaxBytes, text, &why) && why.empty()) why = "cannot be read";
    if (!why.empty()) {
        reason = path + ": " + why;
        return TrustedSettingsStatus::Refused;
    }
    reason.clear();
    return TrustedSettingsStatus::Read;
}

std::vector<SettingsLine> SettingsLines(const std::string& text)
{
    std::vector<SettingsLine> lines;
    std::size_t at = 0;
    // The number counts blank and comment lines too; a last line without a newline still counts,
    // and a trailing newline adds no entry because the loop stops at text.size().
    for (int number = 1; at < text.size(); ++number) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = TrimmedSettingsText(text.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        SettingsLine entry;
        entry.number = number;
        // Only the first '=' splits: "a = b = c" gives name "a" and value "b = c"; with no '=',
        // substr(0, npos) puts the whole line in name.
        const std::size_t equals = line.find('=');
        entry.hasEquals = equals != std::string::npos;
        entry.name = TrimmedSettingsText(line.substr(0, equals));
        if (entry.hasEquals) entry.value = TrimmedSettingsText(line.substr(equals + 1));
        lines.push_back(std::move(entry));
    }
    return lines;
}

}  // namespace Platform
