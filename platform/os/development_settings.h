// The development settings: whether the environment values that put stand-ins in place of the real
// thing (the simulated camera and its picture folders) or write files (the trace file) are honoured.
//
// An installation never honours them. A development or test tree says so in "development.cfg" in the
// running program's folder, holding the line "environment = on" (blank lines and '#' comments aside,
// nothing else). The file counts only when the folder and every folder above it pass FolderTrustProblem
// and the file itself is a regular file (not a link) owned by root or the effective user and writable by
// neither group nor others. The build tree's program and test folders and the demo stage carry one.
#pragma once

#include <optional>
#include <string>

namespace Platform {

constexpr const char* kDevelopmentSettingsFileName = "development.cfg";

// Whether `folder` holds a development.cfg that allows the development environment values. False with a
// one-line `reason` (optional) otherwise ("development.cfg: missing", or why the folder or file was
// refused).
bool DevelopmentEnvironmentAllowedIn(const std::string& folder, std::string* reason = nullptr);

// DevelopmentEnvironmentAllowedIn for the running program's folder, decided once per process; or the
// value a test set with SetDevelopmentEnvironmentForTests.
bool DevelopmentEnvironmentAllowed(std::string* reason = nullptr);

// Tests decide in-process (nullopt: ask the program's folder again).
void SetDevelopmentEnvironmentForTests(std::optional<bool> allowed);

}  // namespace Platform
