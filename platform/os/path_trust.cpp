/*
 * Judges whether folders, files and an installed program can be trusted: each must be owned by
 * root or a given owner and not writable by group or others, with rules for sticky folders and
 * symbolic links. Every check returns "" when sound, otherwise one line naming the first offending
 * path. The folder checks walk the written path from "/" down and then, when it differs, its
 * resolved path. InstalledProgramProblem chains the folder, program, library and camera.cfg checks
 * in that order, stopping at the first problem.
 */
#include "platform/os/path_trust.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace Platform {

namespace {

std::string ModeText(mode_t mode)
{
    char text[8];
    // Keeps the permission, set-id and sticky bits: a mode of 01777 prints "1777", 0644 prints
    // "0644"; four octal digits and the terminator fit in eight bytes.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool OwnedByTrusted(const struct stat& status, uid_t owner) { return status.st_uid == 0 || status.st_uid == owner; }

std::string OwnerProblem(const struct stat& status, uid_t owner)
{
    if (OwnedByTrusted(status, owner)) return {};
    return "owned by another user (uid " + std::to_string(status.st_uid) + ")";
}

struct FolderListCloser {
    void operator()(DIR* entries) const { ::closedir(entries); }
};

// Only the group and other write bits count; read bits never make a path untrusted.
bool OpenForWriting(const struct stat& status) { return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

std::string RealPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

std::string FolderPart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // "/opt/app" gives "/opt", "/app" gives "/", and a bare name gives ".".
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The folders from "/" down to `folder` (absolute; "." components dropped). False for a ".." component,
// which would make the written path say something other than what it reaches.
bool PathPrefixes(const std::string& folder, std::vector<std::string>& prefixes)
{
    prefixes.assign(1, "/");
    std::string current;
    // Starts past the leading slash; empty parts from doubled or trailing slashes are skipped, so
    // "/opt//app/./bin/" yields "/", "/opt", "/opt/app", "/opt/app/bin".
    std::size_t at = 1;
    // Runs while at is within the text so a last part without a trailing slash is still taken.
    while (at <= folder.size()) {
        std::size_t next = folder.find('/', at);
        if (next == std::string::npos) next = folder.size();
        const std::string part = folder.substr(at, next - at);
        at = next + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return false;
        current += "/" + part;
        prefixes.push_back(current);
    }
    return true;
}

// Walks the folders of `folder` from "/" down; links are allowed on the way when `allowLinks` (then judged by
// their owner: the folder holding one has passed already). `folder` itself is judged as the folders above it
// are when `lastIsAbove`.
std::string WalkFolders(const std::string& folder, uid_t owner, bool allowLinks, bool lastIsAbove)
{
    std::vector<std::string> prefixes;
    if (!PathPrefixes(folder, prefixes)) return folder + ": holds \"..\"";
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
        const std::string& path = prefixes[i];
        const bool last = i + 1 == prefixes.size();
        struct stat status {};
        // lstat sees a link itself rather than what it leads to, so its own owner can be judged.
        if (::lstat(path.c_str(), &status) != 0) return path + ": cannot be examined: " + std::strerror(errno);
        if (S_ISLNK(status.st_mode)) {
            if (!allowLinks) return path + ": is a symbolic link";
            const std::string owned = OwnerProblem(status, owner);
            if (!owned.empty()) return path + ": symbolic link " + owned;
            // A link's target is not followed here; TrustProblem walks the resolved path
            // afterwards with links refused.
            continue;
        }
        if (!S_ISDIR(status.st_mode)) return path + ": not a folder";
        const std::string owned = OwnerProblem(status, owner);
        if (!owned.empty()) return path + ": " + owned;
        if (!OpenForWriting(status)) continue;
        // The folder itself, unless judged as an upper folder, may not be writable by group or
        // others at all.
        if (last && !lastIsAbove) return path + ": " + OpenWriteProblem(status);
        // Upper folders open for writing pass only with the sticky bit, as a 1777 folder does,
        // since then others cannot remove or rename entries they do not own.
        if ((status.st_mode & S_ISVTX) == 0)
            return path + ": writable by group or others without the sticky bit (mode " + ModeText(status.st_mode) + ")";
    }
    return {};
}

}  // namespace

std::string OpenWriteProblem(const struct stat& status)
{
    return OpenForWriting(status) ? "writable by group or others (mode " + ModeText(status.st_mode) + ")" : "";
}

std::string OwnerWriteProblem(const struct stat& status, uid_t owner)
{
    const std::string owned = OwnerProblem(status, owner);
    return owned.empty() ? OpenWriteProblem(status) : owned;
}

namespace {

std::string TrustProblem(const std::string& folder, uid_t owner, bool isAbove)
{
    if (folder.empty() || folder[0] != '/') return "\"" + folder + "\": not an absolute path";
    // First walk over the path as written, links allowed but judged by owner.
    std::string problem = WalkFolders(folder, owner, true, isAbove);
    if (!problem.empty()) return problem;
    const std::string real = RealPath(folder);
    // errno here is the one realpath set.
    if (real.empty()) return folder + ": cannot be resolved: " + std::strerror(errno);
    // When links changed the path, the resolved folders are walked too; a link at /opt leading to
    // /srv/opt makes "/opt/app" be checked again as "/srv/opt/app".
    return real == folder ? std::string() : WalkFolders(real, owner, false, isAbove);
}

}  // namespace

std::string FolderTrustProblem(const std::string& folder, uid_t owner) { return TrustProblem(folder, owner, false); }

std::string FolderAboveTrustProblem(const std::string& folder, uid_t owner) { return TrustProblem(folder, owner, true); }

std::string FileTrustProblem(const std::string& path, uid_t owner, bool linkInFolder, bool missingOk)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        // Only a missing path is excused; any other lstat failure is reported.
        if (errno == ENOENT && missingOk) return {};
        return path + ": cannot be examined: " + std::strerror(errno);
    }
    std::string checked = path;
    if (S_ISLNK(status.st_mode)) {
        if (!linkInFolder) return path + ": is a symbolic link";
        const std::string owned = OwnerProblem(status, owner);
        if (!owned.empty()) return path + ": symbolic link " + owned;
        checked = RealPath(path);
        if (checked.empty()) return path + ": symbolic link that leads nowhere";
        // The link must lead to a file in the same resolved folder: "lib/libx.so" to
        // "lib/libx.so.1" passes, one leading to another folder fails.
        if (FolderPart(checked) != RealPath(FolderPart(path)))
            return path + ": symbolic link that leads out of its folder (to " + checked + ")";
        // status still describes the link, so the target is examined afresh before the
        // regular-file and mode checks.
        if (::lstat(checked.c_str(), &status) != 0) return checked + ": cannot be examined: " + std::strerror(errno);
    }
    if (!S_ISREG(status.st_mode)) return checked + ": not a regular file";
    const std::string problem = OwnerWriteProblem(status, owner);
    return problem.empty() ? problem : checked + ": " + problem;
}

std::string InstalledProgramProblem(const std::string& program, uid_t owner)
{
    if (program.empty() || program[0] != '/') return "\"" + program + "\": not an absolute path";
    const std::string folder = FolderPart(program);
    std::string problem = FolderTrustProblem(folder, owner);
    // The program itself may not be a link, and must exist.
    if (problem.empty()) problem = FileTrustProblem(program, owner, false, false);
    if (!problem.empty()) return problem;

    // Whatever the loader may map from the folder before the program's own code runs.
    std::unique_ptr<DIR, FolderListCloser> entries(::opendir(folder.c_str()));
    if (!entries) return folder + ": cannot be listed: " + std::strerror(errno);
    std::vector<std::string> libraries;
    // Names are gathered first and judged after listing; any name starting with "lib" and holding
    // ".so", such as "libx.so.2", is checked, links allowed within the folder.
    while (const struct dirent* entry = ::readdir(entries.get())) {
        const std::string name = entry->d_name;
        if (name.compare(0, 3, "lib") == 0 && name.find(".so") != std::string::npos) libraries.push_back(name);
    }
    for (const std::string& name : libraries) {
        problem = FileTrustProblem(folder + "/" + name, owner, true, false);
        if (!problem.empty()) return problem;
    }
    // camera.cfg may be absent, but when present it must meet the same rules.
    return FileTrustProblem(folder + "/camera.cfg", owner, true, true);
}

std::string OwnInstallationProblem()
{
    const std::string program = RealPath("/proc/self/exe");
    if (program.empty()) return "the running program's path cannot be resolved";
    // The resolved executable is judged with the effective user as the trusted owner besides root.
    return InstalledProgramProblem(program, ::geteuid());
}

}  // namespace Platform
