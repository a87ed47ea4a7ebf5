/*
 * Decides whether the development environment values are honoured by reading the trusted settings
 * file in a folder, and caches that decision for the running program's folder in one process-wide
 * state guarded by a mutex. A test override held in the same state takes precedence over the
 * cached decision and, while set, leaves it untouched.
 */
#include "platform/os/development_settings.h"

#include <unistd.h>

#include <mutex>

#include "platform/os/module.h"
#include "platform/os/never_destroyed.h"
#include "platform/os/trusted_settings.h"

namespace Platform {

namespace {

// forTests, when set, wins; decided holds the cached answer and reason its explanation, which
// stays empty when the environment is allowed.
struct DevelopmentState {
    std::mutex lock;
    std::optional<bool> forTests;
    std::optional<bool> decided;
    std::string reason;
};

// Kept for the whole process: threads may ask while it exits (the capture port, the trace).
DevelopmentState& State()
{
    static NeverDestroyed<DevelopmentState> state;
    return *state;
}

// True when the text holds "environment = on" and nothing else but blank lines and comments.
bool AllowsEnvironment(const std::string& text, std::string* reason)
{
    bool allowed = false;
    // Any line SettingsLines yields that is not exactly that entry refuses the whole file, naming
    // its number; repeated "environment = on" lines are accepted.
    for (const SettingsLine& line : SettingsLines(text)) {
        if (!line.hasEquals || line.name != "environment" || line.value != "on") {
            *reason = std::string(kDevelopmentSettingsFileName) + ": line " + std::to_string(line.number) +
                      " is not \"environment = on\"";
            return false;
        }
        allowed = true;
    }
    if (!allowed) *reason = std::string(kDevelopmentSettingsFileName) + ": no line \"environment = on\"";
    return allowed;
}

}  // namespace

bool DevelopmentEnvironmentAllowedIn(const std::string& folder, std::string* reason)
{
    std::string text, why;
    switch (ReadTrustedSettingsFile(folder, kDevelopmentSettingsFileName, text, why)) {
    case TrustedSettingsStatus::Missing: why = std::string(kDevelopmentSettingsFileName) + ": missing"; break;
    case TrustedSettingsStatus::Refused: break;
    case TrustedSettingsStatus::Read:
        // Success is recorded as an empty reason, which is what the return value tests; a refused
        // file keeps the reason the reader gave.
        if (AllowsEnvironment(text, &why)) why.clear();
        break;
    }
    if (reason) *reason = why;
    return why.empty();
}

bool DevelopmentEnvironmentAllowed(std::string* reason)
{
    DevelopmentState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.forTests) {
        if (reason) *reason = *state.forTests ? "" : "not allowed by the test";
        return *state.forTests;
    }
    if (!state.decided) {
        const std::string folder = ProgramFolder();
        if (folder.empty()) {
            state.decided = false;
            state.reason = "the program's folder cannot be found";
        } else {
            state.decided = DevelopmentEnvironmentAllowedIn(folder, &state.reason);
        }
    }
    if (reason) *reason = state.reason;
    return *state.decided;
}

void SetDevelopmentEnvironmentForTests(std::optional<bool> allowed)
{
    DevelopmentState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.forTests = allowed;
}

}  // namespace Platform
