// The development settings file for a test's private folder: programs started from there take the
// simulated camera and its pictures from the environment, as the build tree's own programs do.
#pragma once

#include <filesystem>

namespace Corvane {
namespace testsupport {

// Writes development.cfg ("environment = on") into `folder` with mode 0644 whatever the umask, replacing
// one that is there. Raises std::runtime_error when it cannot be written.
void AllowDevelopmentEnvironmentIn(const std::filesystem::path& folder);

}  // namespace testsupport
}  // namespace Corvane
