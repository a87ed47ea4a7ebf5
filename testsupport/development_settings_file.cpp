/*
 * Writes the small settings files a test folder needs, both through one helper that forces mode
 * 0644 and checks that something reached the file.
 */
#include "testsupport/development_settings_file.h"

#include <fstream>
#include <stdexcept>

#include "platform/os/development_settings.h"
#include "platform/os/state_folder.h"

namespace Corvane {
namespace testsupport {

namespace {

// Writes `text` to `file`, 0644.
void WriteReadableSettings(const std::filesystem::path& file, const std::string& text)
{
    namespace fs = std::filesystem;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    std::error_code error;
    // perm_options::replace sets these bits outright, so the umask cannot narrow them.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace, error);
    // The stream's own failure is not checked. Since the text is never empty, a zero size is what
    // shows the write did not land.
    if (error || fs::file_size(file, error) == 0) throw std::runtime_error(file.string() + ": cannot be written");
}

}  // namespace

void AllowDevelopmentEnvironmentIn(const std::filesystem::path& folder)
{
    WriteReadableSettings(folder / Platform::kDevelopmentSettingsFileName, "environment = on\n");
}

void NameStateFolderIn(const std::filesystem::path& folder, const std::string& state)
{
    WriteReadableSettings(folder / Platform::kStateFolderSettingsFileName, "state = " + state + "\n");
}

}  // namespace testsupport
}  // namespace Corvane
