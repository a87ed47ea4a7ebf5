// Template cipher settings: the AES-256 key and the initialisation vector of every template buffer.
// They come from the installation's settings file; only where no file exists at all do the defaults chosen
// once for this system apply (tests and the golden ticket rely on them). A file that exists but cannot be
// trusted is refused, and then every template cipher call fails. Key material is never written to any
// log, trace or refusal text.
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
    Loaded,   // the file was read: both key and iv
    Missing,  // nothing is at the path (no file and no link)
    Refused,  // see ReadTemplateSettingsFile
};

// Reads a settings file: lines "key = <64 hex digits>" and "iv = <32 hex digits>", both once, blank lines
// and '#' comments. The file is refused when it is a symbolic link (dangling or not; links are not
// followed), not a regular file, owned by anyone but the effective user or root, open to group or others,
// larger than Platform::kSettingsFileMaxBytes, unreadable, or when a line is malformed, a name unknown or
// repeated, or key or iv is missing (an empty file or one of comments only included). `out` is written
// only when the file is Loaded. `reason` (optional) says why a file was refused, in one line that never
// contains key material.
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

// The settings file in use: the named one, else kTemplateSettingsFileName in TemplateModuleFolder();
// empty when neither is known.
std::string TemplateSettingsFilePath();

// The settings in force: installed ones; else the named file (refused when missing); else the settings
// file in the module folder, or the defaults when nothing is there (no file and no link; a folder that
// cannot be found is refused). Null when the file in use was refused (traced once, without key material).
std::shared_ptr<const CTemplateCipherSettings> ActiveTemplateSettings();

// Why the settings in force were refused.
struct TemplateSettingsRefusal {
    std::string file;    // the settings file
    std::string reason;  // one line, never key material
};

// Resolves the settings as ActiveTemplateSettings does. True when template buffers can be enciphered;
// false, with the file and the reason in `refusal` (optional), when the settings file was refused.
bool CheckTemplateSettings(TemplateSettingsRefusal* refusal = nullptr);

enum class TemplateSettingsCreation {
    Created,       // a new file with a fresh random key and iv
    AlreadyThere,  // something was at the path (file or link); it was left as it was
    Failed,        // no random bytes, or the file could not be made; nothing is left behind
};

// Makes the settings file at `path` when nothing is there: a fresh key and iv from OpenSSL's random
// generator, written owner-only (0600) through a temporary file linked into place, so an existing file or
// link is never replaced or followed. After Created the settings in force are resolved again at their next
// use. `reason` (optional) says why for AlreadyThere and Failed.
TemplateSettingsCreation CreateTemplateSettingsFile(const std::string& path, std::string* reason = nullptr);

}  // namespace Corvane
