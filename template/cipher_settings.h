// Template cipher settings: the AES-256 key and the initialisation vector of every template buffer.
// They come from an owner-only settings file, else from the defaults chosen once for this system.
// Key material is never written to any log or trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Corvane {

constexpr std::size_t kTemplateKeyBytes = 32;
constexpr std::size_t kTemplateIvBytes = 16;

// Name of the settings file looked up in the engine library's folder.
constexpr const char* kTemplateSettingsFileName = "template-cipher.cfg";

// Key and vector; wiped when destroyed.
struct CTemplateCipherSettings {
    std::uint8_t key[kTemplateKeyBytes] = {};
    std::uint8_t iv[kTemplateIvBytes] = {};

    CTemplateCipherSettings() = default;
    CTemplateCipherSettings(const CTemplateCipherSettings&) = default;
    CTemplateCipherSettings& operator=(const CTemplateCipherSettings&) = default;
    ~CTemplateCipherSettings();

    // The values every installation uses unless its settings file gives others. Stored tickets and
    // receipts depend on them: they never change.
    static CTemplateCipherSettings Defaults();
};

enum class TemplateSettingsStatus {
    Loaded,   // the file was read; an entry it does not name keeps the value `out` held
    Missing,  // there is no file at the path
    Refused,  // the file is open to group or others, not a regular file, unreadable or malformed
};

// Reads a settings file: lines "key = <64 hex digits>" and "iv = <32 hex digits>", blank lines and
// '#' comments; each name at most once. `out` is written only when the file is Loaded. `reason`
// (optional) says why a file was refused; it never contains key material.
TemplateSettingsStatus ReadTemplateSettingsFile(const std::string& path, CTemplateCipherSettings& out,
                                                std::string* reason = nullptr);

// Names the settings file to use from now on (an empty path restores the default lookup).
// A named file that is missing or refused leaves the cipher without settings: every cipher call fails.
void SetTemplateSettingsPath(const std::string& path);

// Installs settings directly (tests use their own key); they win over every file until reset.
void SetTemplateCipherSettings(const CTemplateCipherSettings& settings);

// Forgets installed and cached settings; the next use resolves them again.
void ResetTemplateSettings();

// Folder of the library (or program) that holds the template code, with a trailing '/'; empty when
// it cannot be found.
std::string TemplateModuleFolder();

// The settings in force: installed ones; else the named file; else the settings file in the module
// folder, or the defaults when that file does not exist. Null when the file in use was refused
// (traced once, without key material).
std::shared_ptr<const CTemplateCipherSettings> ActiveTemplateSettings();

}  // namespace Corvane
