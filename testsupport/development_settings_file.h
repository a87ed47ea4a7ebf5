// The settings files of a test's private folder: programs started from there take the simulated camera
// and its pictures from the environment, as the build tree's own programs do, and keep their state where
// the test says.
#pragma once

#include <filesystem>
#include <string>

namespace Corvane {
namespace testsupport {

// Writes development.cfg ("environment = on") into `folder` with mode 0644 whatever the umask, replacing
// one that is there. Raises std::runtime_error when it cannot be written.
void AllowDevelopmentEnvironmentIn(const std::filesystem::path& folder);

// Writes state-folder.cfg ("state = STATE") into `folder` with mode 0644 whatever the umask, replacing one
// that is there: "." (the folder itself) unless told otherwise. Raises std::runtime_error when it cannot be
// written.
void NameStateFolderIn(const std::filesystem::path& folder, const std::string& state = ".");

}  // namespace testsupport
}  // namespace Corvane
