// Who started the program, over a small account table: sudo and pkexec only when run as root and
// consistent, then the login user, then the effective user; a uid without a name passes to the next source.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "platform/os/invoking_user.h"

using Platform::InvokingUserName;
using Platform::S_Accounts;
using Platform::S_User_Sources;

namespace {

// root 0, alice 1000, bob 1001, carol 1002; uid 2000 has no account.
S_Accounts SmallAccounts()
{
    // The table is a function-local static, so the capture-free lambdas can reach it, and it
    // outlives every S_Accounts returned.
    static const std::map<uid_t, std::string> names = {{0, "root"}, {1000, "alice"}, {1001, "bob"}, {1002, "carol"}};
    S_Accounts accounts;
    accounts.nameOf = [](uid_t uid) -> std::optional<std::string> {
        const auto found = names.find(uid);
        if (found == names.end()) return std::nullopt;
        return found->second;
    };
    accounts.uidOf = [](const std::string& name) -> std::optional<uid_t> {
        // Names in the table are unique, so the first match is the only one.
        for (const auto& [uid, known] : names)
            if (known == name) return uid;
        return std::nullopt;
    };
    return accounts;
}

// Arguments follow the aggregate order: real, effective, sudo user, sudo uid, pkexec uid, login
// uid. Rows pass "" for an absent value.
S_User_Sources Sources(uid_t real, uid_t effective, const char* sudoUser, const char* sudoUid, const char* pkexecUid,
                       const char* loginUid)
{
    return S_User_Sources{real, effective, sudoUser, sudoUid, pkexecUid, loginUid};
}

}  // namespace

TEST(InvokingUser, EachSourceInTurn)
{
    // Rows pass this text as the login uid when no login user is recorded, so that source yields
    // no name.
    const char* const unset = "4294967295";
    // Example: in "SUDO_UID not the account's", root runs with SUDO_USER alice but SUDO_UID 1001,
    // which is bob's, so sudo is dropped. pkexec is empty and login uid 1002 gives carol.
    const struct {
        const char* what;
        S_User_Sources sources;
        const char* expected;
    } rows[] = {
        {"sudo from alice", Sources(0, 0, "alice", "1000", "", "1000"), "alice"},
        {"sudo wins over the login user", Sources(0, 0, "alice", "1000", "", "1001"), "alice"},
        {"sudo wins over pkexec", Sources(0, 0, "alice", "1000", "1001", unset), "alice"},
        {"sudo by root itself", Sources(0, 0, "root", "0", "", unset), "root"},
        {"SUDO_UID not the account's", Sources(0, 0, "alice", "1001", "", "1002"), "carol"},
        {"SUDO_UID missing", Sources(0, 0, "alice", "", "", unset), "root"},
        {"SUDO_UID not a number", Sources(0, 0, "alice", "1000x", "", unset), "root"},
        {"SUDO_USER without an account", Sources(0, 0, "mallory", "2000", "", "1001"), "bob"},
        {"set-user-id root: sudo values ignored", Sources(1001, 0, "alice", "1000", "", unset), "root"},
        {"set-user-id root: pkexec ignored", Sources(1001, 0, "", "", "1000", "1001"), "bob"},
        {"not root: sudo values ignored", Sources(1002, 1002, "alice", "1000", "", unset), "carol"},
        {"pkexec from bob", Sources(0, 0, "", "", "1001", unset), "bob"},
        {"pkexec uid without an account", Sources(0, 0, "", "", "2000", "1002"), "carol"},
        {"pkexec uid not a number", Sources(0, 0, "", "", "-1", unset), "root"},
        {"login user, root by su", Sources(0, 0, "", "", "", "1000"), "alice"},
        {"login user with no account", Sources(0, 0, "", "", "", "2000"), "root"},
        {"login uid unreadable", Sources(1001, 1001, "", "", "", ""), "bob"},
        {"no login: the effective user", Sources(1000, 1002, "", "", "", unset), "carol"},
        {"no source has a name", Sources(2000, 2000, "", "", "", unset), ""},
    };
    // Each row gets fresh accounts, and its description names a failing case.
    for (const auto& row : rows) EXPECT_EQ(InvokingUserName(row.sources, SmallAccounts()), row.expected) << row.what;
}

TEST(InvokingUser, TheProcessSourcesAndTheSystemAccounts)
{
    ::setenv("SUDO_USER", "alice", 1);
    ::setenv("SUDO_UID", "1000", 1);
    ::unsetenv("PKEXEC_UID");
    // The sources are captured while the sudo variables are set; the variables are then removed so
    // later tests do not see them.
    const S_User_Sources sources = Platform::ProcessUserSources();
    ::unsetenv("SUDO_USER");
    ::unsetenv("SUDO_UID");
    EXPECT_EQ(sources.realUid, ::getuid());
    EXPECT_EQ(sources.effectiveUid, ::geteuid());
    EXPECT_EQ(sources.sudoUser, "alice");
    EXPECT_EQ(sources.sudoUid, "1000");
    EXPECT_EQ(sources.pkexecUid, "");

    const S_Accounts system = Platform::SystemAccounts();
    EXPECT_EQ(system.nameOf(0), std::optional<std::string>("root"));
    EXPECT_EQ(system.uidOf("root"), std::optional<uid_t>(0));
    EXPECT_EQ(system.uidOf("no such account here"), std::nullopt);
    // Called without arguments, it uses the process sources and system accounts.
    EXPECT_FALSE(InvokingUserName().empty()) << "whoever runs the tests has an account";
}
