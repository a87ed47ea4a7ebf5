/*
 * Gathers the process's real and effective uids, the sudo and pkexec environment values and the
 * kernel's login uid into S_User_Sources, then InvokingUserName tries them in order against an
 * S_Accounts lookup, passing to the next source whenever one is absent, inconsistent or names no
 * account. SystemAccounts wraps the reentrant passwd lookups in std::function members, so the same
 * rules can run over any account table. The overload without arguments joins the two.
 */
#include "platform/os/invoking_user.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <vector>

#include "platform/os/setting_text.h"

namespace Platform {

namespace {

// No login set the login uid: (uid_t)-1.
constexpr std::uint64_t kUnsetLoginUid = 4294967295u;

// ParseWholeNumber is bounded by the largest uid_t, so a number too big for a uid, or text it
// refuses, gives nullopt and the rule using it falls through.
std::optional<uid_t> ParseUid(const std::string& text)
{
    std::uint64_t value = 0;
    if (!ParseWholeNumber(text, std::numeric_limits<uid_t>::max(), value)) return std::nullopt;
    return static_cast<uid_t>(value);
}

// A missing nameOf function or an empty account name counts as no name, so a uid without a usable
// name passes to the next source.
std::optional<std::string> NameOf(const S_Accounts& accounts, const std::optional<uid_t>& uid)
{
    if (!uid || !accounts.nameOf) return std::nullopt;
    std::optional<std::string> name = accounts.nameOf(*uid);
    if (name && name->empty()) return std::nullopt;
    return name;
}

std::vector<char> PasswdBuffer()
{
    // sysconf returns -1 when the system sets no bound; 16384 bytes are used then. Each lookup
    // makes its own buffer, so the lambdas share no state.
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    return std::vector<char>(size > 0 ? static_cast<std::size_t>(size) : 16384);
}

// The first line of a small kernel file (a number), read to at most 64 bytes.
std::string FirstLine(const char* path)
{
    std::ifstream in(path);
    char text[64] = {};
    // One byte short of the array, reading at most 63 bytes; gcount gives how many arrived, so a
    // missing file yields "".
    in.read(text, sizeof text - 1);
    const std::string read(text, static_cast<std::size_t>(in.gcount()));
    // Cuts at the first newline, so "1000\n" becomes "1000"; with no newline, npos keeps the whole
    // text.
    return read.substr(0, read.find('\n'));
}

}  // namespace

S_User_Sources ProcessUserSources()
{
    S_User_Sources sources;
    sources.realUid = ::getuid();
    sources.effectiveUid = ::geteuid();
    sources.sudoUser = EnvironmentValue("SUDO_USER");
    sources.sudoUid = EnvironmentValue("SUDO_UID");
    sources.pkexecUid = EnvironmentValue("PKEXEC_UID");
    sources.loginUid = FirstLine("/proc/self/loginuid");
    return sources;
}

S_Accounts SystemAccounts()
{
    S_Accounts accounts;
    accounts.nameOf = [](uid_t uid) -> std::optional<std::string> {
        std::vector<char> buffer = PasswdBuffer();
        struct passwd entry {};
        struct passwd* found = nullptr;
        if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
            return std::nullopt;
        return std::string(found->pw_name);
    };
    accounts.uidOf = [](const std::string& name) -> std::optional<uid_t> {
        std::vector<char> buffer = PasswdBuffer();
        struct passwd entry {};
        struct passwd* found = nullptr;
        if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
            return std::nullopt;
        return found->pw_uid;
    };
    return accounts;
}

std::string InvokingUserName(const S_User_Sources& sources, const S_Accounts& accounts)
{
    // Both uids must be 0; under a set-user-id root program the real uid differs, and the
    // environment values are never consulted.
    const bool asRoot = sources.realUid == 0 && sources.effectiveUid == 0;
    if (asRoot && !sources.sudoUser.empty() && accounts.uidOf) {
        const std::optional<uid_t> claimed = ParseUid(sources.sudoUid);
        // The name is taken only when its account's uid equals SUDO_UID: SUDO_UID "1000" with an
        // account whose uid is 1001 falls through, as does a name uidOf cannot find, since nullopt
        // never equals an engaged uid.
        if (claimed && accounts.uidOf(sources.sudoUser) == claimed) return sources.sudoUser;
    }
    if (asRoot) {
        if (const std::optional<std::string> name = NameOf(accounts, ParseUid(sources.pkexecUid))) return *name;
    }
    const std::optional<uid_t> login = ParseUid(sources.loginUid);
    // The unset marker is skipped here rather than looked up as an account.
    if (login && *login != kUnsetLoginUid) {
        if (const std::optional<std::string> name = NameOf(accounts, login)) return *name;
    }
    // Last resort; "" when even the effective uid has no account name.
    return NameOf(accounts, sources.effectiveUid).value_or("");
}

std::string InvokingUserName() { return InvokingUserName(ProcessUserSources(), SystemAccounts()); }

}  // namespace Platform
