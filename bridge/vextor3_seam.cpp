// The engine library's exports, bound at link time, and where it reads its template settings.
#include "bridge/vextor3_seam.h"

#include "platform/os/module.h"
#include "platform/os/state_folder.h"
// Only the file's name and the program's choice: the engine library holds the template code itself.
#include "template/cipher_settings.h"

namespace BT_Lib {
namespace IRIS {

const S_Vextor3_Api& Tarsel_Api()
{
    static const S_Vextor3_Api api{&Vextor3_Create, &Vextor3_Start, &Vextor3_Compare, &Vextor3_Destroy};
    return api;
}

std::string Tarsel_State_Template_Settings_Path(std::string* reason)
{
    const std::string engine = Platform::ModuleFolder(reinterpret_cast<const void*>(&Vextor3_Create));
    if (engine.empty()) {
        if (reason) *reason = "the engine library's folder cannot be found";
        return {};
    }
    const std::string folder = Platform::StateFolderNamedIn(engine, reason);
    return folder.empty() ? std::string() : folder + "/" + Corvane::kTemplateSettingsFileName;
}

std::string Tarsel_Template_Settings_Path()
{
    // As the engine looks: the program's own choice (found among its exported symbols), else the file in the
    // state folder named beside the engine library.
    const IrisTemplateSettingsChoice* choice = &iris_template_settings_choice;
    if (choice && choice->settingsFile && *choice->settingsFile) return choice->settingsFile;
    if (choice && choice->builtInTestKey) return "(the built-in test settings)";
    const std::string path = Tarsel_State_Template_Settings_Path();
    return path.empty() ? std::string("(none named beside the engine library)") : path;
}

}  // namespace IRIS
}  // namespace BT_Lib
