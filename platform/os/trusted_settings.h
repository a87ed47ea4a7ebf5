// Reading a small settings file that only root or the effective user can have written.
#pragma once

#include <string>

namespace Platform {

enum class TrustedSettingsStatus {
    Read,     // `text` holds the file
    Missing,  // nothing is at the path
    Refused,  // `reason` says why
};

// Reads `folder`/`name` when it is a regular file (a link is refused, not followed) owned by root or the
// effective user, writable by neither group nor others, at most kSettingsFileMaxBytes, in a folder that
// passes FolderTrustProblem. `reason` is one line naming the path (or the folder) and why.
TrustedSettingsStatus ReadTrustedSettingsFile(const std::string& folder, const std::string& name, std::string& text,
                                              std::string& reason);

// The line's text without leading and trailing blanks (spaces, tabs, carriage returns).
std::string TrimmedSettingsText(const std::string& text);

}  // namespace Platform
