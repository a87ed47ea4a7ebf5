// Which template cipher settings an offline tool uses. The tools are not tests: they take the settings file
// in the state folder named beside the program unless told otherwise, `--settings FILE` names another file,
// and `--test-key` takes the built-in test key, which the tool then names on standard error. Nothing falls
// back to the built-in key.
#pragma once

#include <optional>
#include <ostream>

#include "template/iris_template_settings.h"
#include "tools/tool_arguments.h"

namespace Corvane {
namespace Offline {

// The two options, for a tool's ToolSyntax.
extern const ToolOption kSettingsOption;  // --settings FILE
extern const ToolOption kTestKeyOption;   // --test-key

// The usage words and the help lines that describe the two options.
extern const char kSettingsUsage[];  // "[--settings FILE | --test-key]"
extern const char kSettingsHelp[];

// Puts the settings `args` choose in force for this process: --settings FILE (SetTemplateSettingsPath), or
// --test-key (the built-in values, said in one line on `err`), or neither (the default lookup). Both, or an
// empty FILE, are refused with RefuseArguments (2). Then checks the settings in force: refused ones are
// reported in one line naming the file and the reason (kExitRefusedSettings). Nothing means go on.
// `choice` (optional): the program's own IrisTemplateSettingsChoice, for a tool whose templates the engine
// library makes: the options then go there, where the engine's copy of the template code finds them too.
std::optional<int> UseTemplateSettings(const ToolArguments& args, const ToolSyntax& syntax, std::ostream& err,
                                       IrisTemplateSettingsChoice* choice = nullptr);

}  // namespace Offline
}  // namespace Corvane
