// Reading a small settings file that only root or the effective user can have written.
#pragma once

#include <string>
#include <vector>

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

// One line of a settings text that is neither blank nor a '#' comment: "name = value", both without
// leading and trailing blanks (spaces, tabs, carriage returns).
struct SettingsLine {
    int number = 0;          // from 1, counting every line
    bool hasEquals = false;  // false: the whole line is in `name`
    std::string name;
    std::string value;
};

// The lines of `text` that hold something, in order.
std::vector<SettingsLine> SettingsLines(const std::string& text);

}  // namespace Platform
