// Whether a file or folder may be trusted: used only when nobody but root and one other user (the running
// user, or the logon host's) can have changed it, or can change it now.
//
// Every check answers with one line that names the path and the reason, or with an empty text when the
// path may be trusted. Nothing here opens a file for reading; the readers open what they read without
// following links and check the open file's status with OwnerWriteProblem.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace Platform {

// Why `status` (of a file or a folder) may not be trusted: empty when it is owned by root or `owner` and
// is writable by neither group nor others; otherwise one line such as "owned by another user (uid 1000)"
// or "writable by group or others (mode 0775)".
std::string OwnerWriteProblem(const struct stat& status, uid_t owner);

// "writable by group or others (mode 1777)" when `status` is, else empty.
std::string OpenWriteProblem(const struct stat& status);

// Checks a folder and every folder above it: each owned by root or `owner`, `folder` itself writable by
// neither group nor others, and a folder above it writable by group or others only when it has the
// sticky bit (as /tmp). Links on the way are judged twice: the path as written (a link must be owned by
// root or `owner` and lie in a folder that passed) and the real path the links lead to. `folder` must be
// absolute.
std::string FolderTrustProblem(const std::string& folder, uid_t owner);

// FolderTrustProblem for a folder judged as one above what lies, or would be made, in it: `folder` itself may
// be writable by group or others with the sticky bit (as /tmp).
std::string FolderAboveTrustProblem(const std::string& folder, uid_t owner);

// Checks a file that lies in a folder which passed FolderTrustProblem: a regular file owned by root or
// `owner`, writable by neither group nor others. A link at `path` is refused unless `linkInFolder` is set,
// and then accepted only when it leads to a file in the same folder (as libfoo.so.0 -> libfoo.so.0.1.0),
// which is checked in its place. `missingOk`: nothing at `path` passes.
std::string FileTrustProblem(const std::string& path, uid_t owner, bool linkInFolder, bool missingOk);

// What a program needs to be started, or to read its settings and secrets, safely: its folder and every
// folder above it (FolderTrustProblem), the program itself (a regular file, not a link), every shared
// library in that folder the loader could map (names beginning with "lib" and holding ".so"; links among
// them must stay in the folder) and the engine's camera.cfg when present. `program` must be absolute.
std::string InstalledProgramProblem(const std::string& program, uid_t owner);

// InstalledProgramProblem for the running program (its real path), with the effective user as `owner`.
std::string OwnInstallationProblem();

}  // namespace Platform
