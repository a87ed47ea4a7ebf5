/*
 * Defines the two template cipher options and puts in force the settings a parsed command line
 * chooses. UseTemplateSettings first refuses --settings together with --test-key, or with an empty
 * name. It then either records the choice in the caller's IrisTemplateSettingsChoice and resets
 * the settings, or sets the path or the built-in defaults directly. Last, it checks whatever
 * settings are now in force.
 */
#include "tools/tool_settings.h"

#include "template/cipher_settings.h"
#include "tools/tool_output.h"

namespace Corvane {
namespace Offline {

const ToolOption kSettingsOption{"--settings", true};
const ToolOption kTestKeyOption{"--test-key", false};

const char kSettingsUsage[] = "[--settings FILE | --test-key]";
const char kSettingsHelp[] =
    "Template cipher settings (the key and vector of the stored templates):\n"
    "  (default)        template-cipher.cfg in the state folder that state-folder.cfg beside the program\n"
    "                   names (only root can read an installation's); a missing or unsound file is refused\n"
    "  --settings FILE  that settings file (owner-only, \"key = ..\" and \"iv = ..\" lines)\n"
    "  --test-key       the built-in test key, for tests and experiments only; said on standard error\n";

std::optional<int> UseTemplateSettings(const ToolArguments& args, const ToolSyntax& syntax, std::ostream& err,
                                       IrisTemplateSettingsChoice* choice)
{
    const std::string* file = args.Value(kSettingsOption.name);
    const bool testKey = args.Has(kTestKeyOption.name);
    if (file && testKey) return RefuseArguments(syntax, "--settings and --test-key exclude each other", err);
    if (file && file->empty()) return RefuseArguments(syntax, "--settings needs a file name", err);
    if (choice) {
        // Kept for the life of the process: the engine reads the choice whenever it resolves its settings.
        static std::string chosenFile;
        chosenFile = file ? *file : std::string();
        *choice = {file ? chosenFile.c_str() : nullptr, testKey ? 1 : 0};
        ResetTemplateSettings();
    } else if (file) {
        SetTemplateSettingsPath(*file);
    } else if (testKey) {
        SetTemplateCipherSettings(CTemplateCipherSettings::Defaults());
    }
    // The warning is written whichever branch took the key, and before the check, so it appears
    // even when the settings are then refused.
    if (testKey) {
        err << syntax.tool << ": the built-in test key is in use (--test-key): templates made now suit tests only\n";
        err.flush();
    }
    TemplateSettingsRefusal refusal;
    if (CheckTemplateSettings(&refusal)) return std::nullopt;
    ReportError(err, refusal.file, "template cipher settings refused: " + refusal.reason, syntax.tool);
    return kExitRefusedSettings;
}

}  // namespace Offline
}  // namespace Corvane
