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
    "  (default)        template-cipher.cfg beside the program; a missing or unsound file is refused\n"
    "  --settings FILE  that settings file (owner-only, \"key = ..\" and \"iv = ..\" lines)\n"
    "  --test-key       the built-in test key, for tests and experiments only; said on standard error\n";

std::optional<int> UseTemplateSettings(const ToolArguments& args, const ToolSyntax& syntax, std::ostream& err)
{
    const std::string* file = args.Value(kSettingsOption.name);
    const bool testKey = args.Has(kTestKeyOption.name);
    if (file && testKey) return RefuseArguments(syntax, "--settings and --test-key exclude each other", err);
    if (file && file->empty()) return RefuseArguments(syntax, "--settings needs a file name", err);
    if (file) SetTemplateSettingsPath(*file);
    if (testKey) {
        SetTemplateCipherSettings(CTemplateCipherSettings::Defaults());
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
