// Test support for tools run from a private folder as an installation holds them: the program and the
// libraries it loads beside it, development.cfg (so that the simulated camera may be chosen there),
// state-folder.cfg naming the folder itself and a template-cipher.cfg of the test's own there.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/development_settings_file.h"
#include "testsupport/temp_folder.h"

namespace ToolTest {

namespace fs = std::filesystem;

// A test key, not the built-in one: a tool that reads it shows that it takes its settings from the file.
constexpr const char* kTestTemplateSettings =
    "key = 3c9a0e1f5b7d2a4c6e8f0a1b3c5d7e9f1a2b3c4d5e6f708192a3b4c5d6e7f809\n"
    "iv = a0b1c2d3e4f5061728394a5b6c7d8e9f\n";

// Writes `text` to `path` with exactly the mode `perms`.
inline void WriteWithMode(const fs::path& path, const std::string& text, fs::perms perms)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, perms, fs::perm_options::replace);
}

// Writes development.cfg into `folder`, 0644.
inline void WriteDevelopmentSettings(const fs::path& folder) { Corvane::testsupport::AllowDevelopmentEnvironmentIn(folder); }

// Writes kTestTemplateSettings to `path`, owner-only.
inline void WriteTemplateSettings(const fs::path& path)
{
    WriteWithMode(path, kTestTemplateSettings, fs::perms::owner_read | fs::perms::owner_write);
}

// A private folder holding copies of `files` (links followed), development.cfg, state-folder.cfg and
// template-cipher.cfg.
class StagedFolder {
public:
    explicit StagedFolder(const std::vector<std::string>& files) : m_folder("iris-staged")
    {
        for (const std::string& file : files) fs::copy_file(file, m_folder.Path() / fs::path(file).filename());
        WriteDevelopmentSettings(m_folder.Path());
        Corvane::testsupport::NameStateFolderIn(m_folder.Path());
        WriteTemplateSettings(m_folder.Path() / "template-cipher.cfg");
    }
    std::string File(const std::string& name) const { return m_folder.File(name); }
    const fs::path& Path() const { return m_folder.Path(); }

private:
    Corvane::testsupport::TempFolder m_folder;
};

}  // namespace ToolTest
