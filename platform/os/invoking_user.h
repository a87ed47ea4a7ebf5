// Who started the running program: the person a registration is for. A program that must run as root (its
// folder is root's) is started through sudo or pkexec, so the effective user alone would always be root.
//
// The sources, in order; a source that is not there, is not consistent, or gives a uid without an account
// name passes to the next one:
//   1. run as root through sudo: SUDO_USER, when SUDO_UID is that account's uid;
//   2. run as root through pkexec: the account of PKEXEC_UID;
//   3. the login user (/proc/self/loginuid), when set;
//   4. the effective user.
// The sudo and pkexec values are environment values, taken only when the real and the effective uid are
// both root: the process was then started by root (or by sudo or pkexec, which set them), since nobody else
// can give a process root's real uid. Under a program that is set-user-id root (real uid not root) they are
// ignored, so nobody can name another person through them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace Platform {

// What the rules read; each text as the system gives it ("" when unset or unreadable).
struct S_User_Sources {
    uid_t realUid = 0;
    uid_t effectiveUid = 0;
    std::string sudoUser;   // SUDO_USER
    std::string sudoUid;    // SUDO_UID
    std::string pkexecUid;  // PKEXEC_UID
    std::string loginUid;   // the text of /proc/self/loginuid ("4294967295" when no login set it)
};

// The account database the rules consult.
struct S_Accounts {
    // The account name of `uid`; nullopt when it has none.
    std::function<std::optional<std::string>(uid_t)> nameOf;
    // The uid of the account called `name`; nullopt when there is none.
    std::function<std::optional<uid_t>(const std::string&)> uidOf;
};

// The sources of the running process.
S_User_Sources ProcessUserSources();

// The system's account database (getpwuid_r, getpwnam_r).
S_Accounts SystemAccounts();

// The account name of the person who started the program, by the rules above; "" when no source gives one.
std::string InvokingUserName(const S_User_Sources& sources, const S_Accounts& accounts);

// InvokingUserName of the running process over the system's accounts.
std::string InvokingUserName();

}  // namespace Platform
