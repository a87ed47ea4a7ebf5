// Template cipher settings: the AES-256 key and the initialisation vector of every template buffer.
// They come from the installation's settings file. A file that is missing, or that exists but cannot be
// trusted, is refused, and then every template cipher call fails. The values chosen once for this system
// (the golden ticket relies on them) are reached only when a program asks for them explicitly: the test
// programs and the tools' test-key switch (IrisTemplateSettingsChoice, SetTemplateCipherSettings).
// Key material lives in key memory (left out of core dumps) and is never written to any log, trace or
// refusal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The template settings a program chooses for every copy of the template code in its process, the one
// inside the engine library included (which exports nothing else): see template/iris_template_settings.h,
// installed with the engine's header. The engine library finds the program's object through the
// program's exported symbols (test programs also export it for libraries they load later:
// -Wl,--export-dynamic-symbol=iris_template_settings_choice). Programs that do not define it (the
// installed desktop programs) get the settings file in the state folder named beside the template code
// (platform/os/state_folder.h). Settings named or installed in the process itself (SetTemplateSettingsPath,
// SetTemplateCipherSettings) win over the choice.
#include "template/iris_template_settings.h"

// Weak here: a program that defines no choice leaves the address null.
extern "C" IrisTemplateSettingsChoice iris_template_settings_choice __attribute__((weak, visibility("default")));

namespace Corvane {

constexpr std::size_t kTemplateKeyBytes = 32;
constexpr std::size_t kTemplateIvBytes = 16;

// Name of the settings file looked up in the state folder named beside the engine library.
constexpr const char* kTemplateSettingsFileName = "template-cipher.cfg";

// Key and vector; wiped when destroyed.
struct CTemplateCipherSettings {
    std::uint8_t key[kTemplateKeyBytes] = {};
    std::uint8_t iv[kTemplateIvBytes] = {};

    CTemplateCipherSettings() = default;
    CTemplateCipherSettings(const CTemplateCipherSettings&) = default;
    CTemplateCipherSettings& operator=(const CTemplateCipherSettings&) = default;
    ~CTemplateCipherSettings();

    // The built-in test values, chosen once: the golden ticket depends on them, so they never change.
    // No installation uses them (see IrisTemplateSettingsChoice).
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

// Names the settings file to use from now on in this copy of the template code (an empty path restores the
// default lookup). A named file that is missing or refused leaves the cipher without settings: every
// cipher call fails.
void SetTemplateSettingsPath(const std::string& path);

// Installs settings directly in this copy of the template code (tests use their own key; a tool's
// test-key switch installs Defaults()); they win over every file until reset.
void SetTemplateCipherSettings(const CTemplateCipherSettings& settings);

// Forgets installed, named and cached settings; the next use resolves them again (and says a refusal on
// standard error again).
void ResetTemplateSettings();

// Folder of the library (or program) that holds the template code, with a trailing '/'; empty when
// it cannot be found.
std::string TemplateModuleFolder();

// The settings file in use: the named one, else the program's chosen one, else kTemplateSettingsFileName
// in the state folder that state-folder.cfg in TemplateModuleFolder() names; empty when none is known or
// the program chose the built-in test values.
std::string TemplateSettingsFilePath();

// The settings in force, in key memory: installed ones; else the named file; else the program's choice
// (its file, or the built-in test values); else the settings file in the state folder. A file that is
// missing or unsound, or a state folder that is not named or may not hold secrets, is refused: null then. Each refusal is
// traced (without key material) as "template cipher settings FILE refused: REASON"; the first time this
// returns null in the process (or since ResetTemplateSettings), that line is also written on standard
// error.
std::shared_ptr<const CTemplateCipherSettings> ActiveTemplateSettings();

// Why the settings in force were refused.
struct TemplateSettingsRefusal {
    std::string file;    // the settings file
    std::string reason;  // one line, never key material
};

// The line a refusal is said in: "template cipher settings FILE refused: REASON" (without a line end).
std::string TemplateSettingsRefusalText(const TemplateSettingsRefusal& refusal);

// Judges the settings file at `path` as the settings in force are judged when it is the file to read,
// without keeping its values: true when it loads; false with the file and the reason in `refusal`
// (optional; "no such file" when nothing is there). Nothing is written on standard error.
bool TemplateSettingsFileUsable(const std::string& path, TemplateSettingsRefusal* refusal = nullptr);

// Resolves the settings as ActiveTemplateSettings does. True when template buffers can be enciphered;
// false, with the file and the reason in `refusal` (optional), when the settings file was refused (the
// caller says so: nothing is written on standard error here).
bool CheckTemplateSettings(TemplateSettingsRefusal* refusal = nullptr);

enum class TemplateSettingsCreation {
    Created,       // a new file with a fresh random key and iv
    AlreadyThere,  // something was at the path (file or link); it was left as it was
    Failed,        // no random bytes, or the file could not be made; nothing is left behind
};

// Makes the settings file at `path` when nothing is there: a fresh key and iv from OpenSSL's random
// generator, written owner-only (0600) through a new file linked into place, so an existing file or link
// is never replaced or followed. What is there is looked at first: for AlreadyThere nothing is drawn or
// written. After Created the settings in force are resolved again at their next use. `reason` (optional)
// says why for AlreadyThere and Failed.
TemplateSettingsCreation CreateTemplateSettingsFile(const std::string& path, std::string* reason = nullptr);

}  // namespace Corvane
