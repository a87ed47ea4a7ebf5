#include "testsupport/development_settings_file.h"

#include <fstream>
#include <stdexcept>

#include "platform/os/development_settings.h"

namespace Corvane {
namespace testsupport {

void AllowDevelopmentEnvironmentIn(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    const fs::path file = folder / Platform::kDevelopmentSettingsFileName;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "environment = on\n";
    std::error_code error;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace, error);
    if (error || fs::file_size(file, error) == 0) throw std::runtime_error(file.string() + ": cannot be written");
}

}  // namespace testsupport
}  // namespace Corvane
