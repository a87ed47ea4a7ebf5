#include "platform/os/state_folder.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/os/module.h"
#include "platform/os/never_destroyed.h"
#include "platform/os/path_trust.h"
#include "platform/os/trusted_settings.h"

namespace Platform {

namespace {

struct StateFolderState {
    std::mutex lock;
    std::optional<std::string> forTests;
    std::optional<std::string> decided;
    std::string reason;
};

// Kept for the whole process: threads may ask while it exits (the template settings' lookup).
StateFolderState& State()
{
    static NeverDestroyed<StateFolderState> state;
    return *state;
}

// The PATH of the one "state = PATH" line of `text`; empty with `reason` otherwise.
std::string StateLine(const std::string& text, const std::string& file, std::string& reason)
{
    std::string value;
    for (const SettingsLine& line : SettingsLines(text)) {
        if (!line.hasEquals || line.name != "state" || line.value.empty() || !value.empty()) {
            reason = file + ": line " + std::to_string(line.number) + " is not the one \"state = PATH\"";
            return {};
        }
        value = line.value;
    }
    if (value.empty()) reason = file + ": no line \"state = PATH\"";
    return value;
}

// Why `part`, a folder to be made, may not be made: it is missing and would lie directly in a folder that
// group or others can write, sticky or not. Another user could make that name first: the folder would then
// be theirs (and refused), or, without the sticky bit, could be swapped for theirs at any time; such folders
// (as /tmp) are also emptied by cleaners and at restarts, which would take the secrets. Empty otherwise.
std::string OpenParentProblem(const std::string& part)
{
    struct stat status {};
    if (::lstat(part.c_str(), &status) == 0 || errno != ENOENT) return {};
    const std::size_t slash = part.rfind('/');
    const std::string parent = slash == 0 ? "/" : part.substr(0, slash);
    const std::string open = ::stat(parent.c_str(), &status) == 0 ? OpenWriteProblem(status) : std::string();
    return open.empty() ? open : part + ": would lie directly in " + parent + ", " + open + ": another user could make it first";
}

}  // namespace

std::string StateFolderNamedIn(const std::string& folder, std::string* reason)
{
    std::string text, why;
    switch (ReadTrustedSettingsFile(folder, kStateFolderSettingsFileName, text, why)) {
    case TrustedSettingsStatus::Read:
        break;
    case TrustedSettingsStatus::Missing:
        if (reason) *reason = why + " (it names the installation's state folder)";
        return {};
    case TrustedSettingsStatus::Refused:
        if (reason) *reason = why;
        return {};
    }
    const std::string file = folder + "/" + kStateFolderSettingsFileName;
    const std::string value = StateLine(text, file, why);
    if (value.empty()) {
        if (reason) *reason = why;
        return {};
    }
    if (value.find('\0') != std::string::npos) {
        if (reason) *reason = file + ": the path holds a NUL";
        return {};
    }
    std::filesystem::path path(value);
    if (path.is_relative()) path = std::filesystem::path(folder) / path;
    std::string normal = path.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    if (reason) reason->clear();
    return normal;
}

std::string StateFolderProblem(const std::string& folder)
{
    if (folder.empty() || folder[0] != '/') return "the state folder \"" + folder + "\" is not an absolute path";
    // A folder not made yet is judged by the nearest folder above it that exists, where it would be made.
    std::string existing = folder;
    struct stat status {};
    while (::lstat(existing.c_str(), &status) != 0 && errno == ENOENT && existing != "/") {
        const std::size_t slash = existing.rfind('/');
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    if (existing == folder && !S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode))
        return folder + ": the state folder is not a folder";
    // A folder that is not there holds nothing yet; the folders above it are judged as such (a sticky one
    // such as /tmp passes). Where it may be made is MakeStateFolder's question.
    const std::string problem = existing == folder ? FolderTrustProblem(existing, ::geteuid())
                                                   : FolderAboveTrustProblem(existing, ::geteuid());
    return problem.empty() ? "" : problem + " (the state folder " + folder + ")";
}

std::string StateFolder(std::string* reason)
{
    StateFolderState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.forTests) {
        if (reason) *reason = state.forTests->empty() ? "refused by the test" : "";
        return *state.forTests;
    }
    if (!state.decided) {
        const std::string program = ProgramFolder();
        std::string folder;
        if (program.empty()) {
            state.reason = "the program's folder cannot be found";
        } else {
            folder = StateFolderNamedIn(program, &state.reason);
            if (!folder.empty()) {
                state.reason = StateFolderProblem(folder);
                if (!state.reason.empty()) folder.clear();
            }
        }
        state.decided = folder;
    }
    if (reason) *reason = state.reason;
    return *state.decided;
}

void SetStateFolderForTests(std::optional<std::string> folder)
{
    StateFolderState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.forTests = std::move(folder);
    state.decided.reset();
}

bool MakeStateFolder(const std::string& folder, std::string* reason)
{
    std::string why = StateFolderProblem(folder);
    if (why.empty()) {
        // Every missing folder from the top down; only the last one is private.
        for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
            const bool last = slash == std::string::npos;
            const std::string part = last ? folder : folder.substr(0, slash);
            why = OpenParentProblem(part);
            if (!why.empty()) break;
            if (::mkdir(part.c_str(), last ? 0700 : 0755) == 0) {
                // The umask may have taken bits away; never added any.
                if (::chmod(part.c_str(), last ? 0700 : 0755) != 0) {
                    why = part + ": cannot set its mode: " + std::strerror(errno);
                    break;
                }
            } else if (errno != EEXIST) {
                why = part + ": cannot be made: " + std::strerror(errno);
                break;
            }
            if (last) break;
        }
    }
    if (why.empty()) why = StateFolderProblem(folder);
    struct stat status {};
    if (why.empty() && (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)))
        why = folder + ": the state folder is not a folder";
    if (reason) *reason = why;
    return why.empty();
}

}  // namespace Platform
