// The installation's state folder: where its secrets, its registrations and the registration program's lock
// live, apart from the programs (whose folder nothing writes at run time).
//
// "state-folder.cfg" in the installation's folder names it, in one line "state = PATH" (blank lines and
// '#' comments aside): an absolute path, or one relative to the file's own folder ("." for that folder).
// `cmake --install` writes the file with the path of its prefix; the build tree's folders name the build
// tree's own state folder, and a staged folder (the demo, a test's) names itself. The file counts only
// when its folder and every folder above it pass FolderTrustProblem and the file is a regular file (not a
// link) owned by root or the effective user and writable by neither group nor others.
#pragma once

#include <optional>
#include <string>

namespace Platform {

constexpr const char* kStateFolderSettingsFileName = "state-folder.cfg";

// The state folder named in `folder`/state-folder.cfg: absolute, normalised, without a trailing '/'.
// Empty, with one line in `reason` (optional) naming the file and why, when the file is missing or
// refused, or its line is not "state = PATH".
std::string StateFolderNamedIn(const std::string& folder, std::string* reason = nullptr);

// Why the state folder `folder` may not hold secrets: it (when it exists) and every folder above it as
// FolderTrustProblem has them, for the effective user. Empty when it may; a folder that does not exist
// yet passes when the folders above it do (nothing is registered there), also directly under a sticky
// folder such as /tmp, where MakeStateFolder never makes it.
std::string StateFolderProblem(const std::string& folder);

// StateFolderNamedIn for the running program's folder, then StateFolderProblem; decided once per process.
// Empty with `reason` (optional) when either refuses; or what a test set with SetStateFolderForTests.
std::string StateFolder(std::string* reason = nullptr);

// Tests decide in-process: a folder, or "" for a refusal (nullopt: ask the program's folder again).
void SetStateFolderForTests(std::optional<std::string> folder);

// Makes the state folder when it is missing: each missing folder above it 0755, the folder itself 0700,
// owned by the effective user. An existing folder is left as it is. False with `reason` when a folder
// cannot be made, when one to be made would lie directly in a folder group or others can write (sticky or
// not: another user could make it first), or the folder fails StateFolderProblem afterwards.
bool MakeStateFolder(const std::string& folder, std::string* reason = nullptr);

}  // namespace Platform
