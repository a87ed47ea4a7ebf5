#include "apps/registration/enlista_start.h"

#include <sys/stat.h>

#include <exception>
#include <filesystem>

#include "apps/common/program_start.h"
#include "apps/registration/main_texts.h"
#include "bridge/iris_util.h"
#include "engine/api/vextor3_api.h"
#include "platform/forms/application.h"
#include "platform/forms/message_box.h"
#include "platform/os/file_io.h"
#include "platform/os/module.h"
#include "platform/os/state_folder.h"
// The one place above the engine that reaches its template code: the installation's template settings are
// made here, at enlista's first start, before any engine reads them, and judged as the engine judges them.
#include "template/cipher_settings.h"

namespace IRIS_App {

using Platform::Forms::Application;
using Platform::Forms::MessageBox;
using Platform::Forms::MessageBoxButtons;
using Platform::Forms::MessageBoxIcon;

std::string Template_Settings_Path(std::string* reason)
{
    const std::string engine = Platform::ModuleFolder(reinterpret_cast<const void*>(&Vextor3_Create));
    if (engine.empty()) {
        if (reason) *reason = "the engine library's folder cannot be found";
        return {};
    }
    const std::string folder = Platform::StateFolderNamedIn(engine, reason);
    return folder.empty() ? std::string() : folder + "/" + Corvane::kTemplateSettingsFileName;
}

namespace {

// True when anything (a file, a link, a folder) is at `path`.
bool SomethingAt(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

bool Create_Installation_Secrets(const std::string& templateSettingsPath, const std::string& dataPath,
                                 const std::function<void(const std::string&)>& problem, std::string* boxText)
{
    if (boxText) *boxText = MainText::kSecretsMissing;
    const std::string keyPath = BT_Lib::IRIS::IRIS_Util::Seed_File_Path();
    // A copy of a secret that an earlier start made under a temporary name and did not live to link.
    for (const std::string& path : {keyPath, templateSettingsPath}) Platform::RemoveLeftoverTemporaryFiles(path);
    // Registrations were made under the secrets there were: new ones would never read them.
    if (SomethingAt(dataPath)) {
        const struct {
            std::string path;
            const char* what;
        } secrets[] = {{keyPath, "the text key's secret"}, {templateSettingsPath, "the template cipher settings"}};
        bool lost = false;
        for (const auto& secret : secrets) {
            if (secret.path.empty() || SomethingAt(secret.path)) continue;
            problem(std::string(secret.what) + " " + secret.path + " is missing while " + dataPath +
                    " holds registrations made under it: restore it, or remove the data file to start again "
                    "(no new one is made)");
            if (boxText && !lost)
                *boxText = MainText::kSecretLostOpen + secret.path + MainText::kSecretLostMiddle + dataPath +
                           MainText::kSecretLostClose;
            lost = true;
        }
        if (lost) return false;
    }
    bool made = true;
    std::string reason;
    // The engine's settings lie in the state folder named beside it: the same folder in an installation.
    const std::string templateFolder = std::filesystem::path(templateSettingsPath).parent_path().string();
    if (BT_Lib::IRIS::IRIS_Util::Create_Seed_File(&reason) == Platform::Btlib::SecretCreateStatus::Failed) {
        problem("cannot make the text key's secret " + keyPath + ": " + reason);
        made = false;
    }
    if (!Platform::MakeStateFolder(templateFolder, &reason) ||
        Corvane::CreateTemplateSettingsFile(templateSettingsPath, &reason) == Corvane::TemplateSettingsCreation::Failed) {
        problem("cannot make the template cipher settings " + templateSettingsPath + ": " + reason);
        made = false;
    }
    return made;
}

int Remove_Save_Leftovers(const std::string& dataPath) { return Platform::RemoveLeftoverTemporaryFiles(dataPath); }

namespace {

// The program's error box: caption "홍채등록 - 오류", OK, error icon.
void Show_Error(const std::string& text)
{
    MessageBox::Show(text, MainText::kErrorCaption, MessageBoxButtons::OK, MessageBoxIcon::Error);
}

// Takes the lock of the registration program in `folder` into `lock`; nullopt once held, else the status
// the program ends with (see Start_Registration).
std::optional<E_Enlista_Result> Refuse_Second_Copy(CInstanceLock& lock, const std::string& folder,
                                                   const std::function<void(const std::string&)>& problem)
{
    std::string reason;
    switch (lock.Acquire(folder + "/" + kInstanceLockFileName, &reason)) {
    case E_Instance_Lock::Acquired:
        return std::nullopt;
    case E_Instance_Lock::HeldByAnother:
        Show_Error(MainText::kAlreadyRunning);
        return ENLISTA_SECOND_COPY;
    case E_Instance_Lock::Failed:
        break;
    }
    // Running on without the guard lets a second copy save over the first one's registrations.
    problem("cannot take the one-copy lock " + reason);
    Show_Error(MainText::kLockUnusable);
    return ENLISTA_FAILED;
}

// True, with one line naming the file and why and the program's box, when the template settings at `path`
// are there but the engine would refuse them: every capture's template would fail.
bool Refuse_Unusable_Settings(const std::string& path, const std::function<void(const std::string&)>& problem)
{
    Corvane::TemplateSettingsRefusal refusal;
    if (!SomethingAt(path) || Corvane::TemplateSettingsFileUsable(path, &refusal)) return false;
    problem(Corvane::TemplateSettingsRefusalText(refusal));
    Show_Error(MainText::kSecretUnusableOpen + refusal.file + ": " + refusal.reason + MainText::kSecretUnusableClose);
    return true;
}

}  // namespace

S_Registration_Start Start_Registration(CInstanceLock& lock, const S_Enlista_Setup& setup,
                                        const std::function<void(const std::string&)>& problem)
{
    S_Registration_Start start;
    std::string folderWhy, templateWhy;
    const std::string folder = setup.stateFolder.empty() ? Platform::StateFolder(&folderWhy) : setup.stateFolder;
    // The state folder is made at the first start: the lock lies in it, then the secrets.
    if (folder.empty() || !Platform::MakeStateFolder(folder, &folderWhy)) {
        problem("cannot make the installation's state folder: " + folderWhy);
        Show_Error(MainText::kSecretsMissing);
        start.end = ENLISTA_FAILED;
        return start;
    }
    const std::string templatePath =
        setup.templateSettingsPath.empty() ? Template_Settings_Path(&templateWhy) : setup.templateSettingsPath;
    // Only read: settings the engine would refuse end the start before anything is made or taken.
    if (!templatePath.empty() && Refuse_Unusable_Settings(templatePath, problem)) {
        start.end = ENLISTA_FAILED;
        return start;
    }
    start.end = Refuse_Second_Copy(lock, folder, problem);
    if (start.end) return start;
    const std::string dataPath = folder + BT_Lib::IRIS::IRIS_Util::IRIS_FILE_PATH;
    Remove_Save_Leftovers(dataPath);
    std::string secretsBox;
    if (templatePath.empty()) problem("cannot make the template cipher settings: " + templateWhy);
    if (templatePath.empty() || !Create_Installation_Secrets(templatePath, dataPath, problem, &secretsBox)) {
        Show_Error(secretsBox.empty() ? std::string(MainText::kSecretsMissing) : secretsBox);
        start.end = ENLISTA_FAILED;
        return start;
    }
    start.stateFolder = folder;
    return start;
}

int Run_Enlista(const std::vector<std::string>& args, S_Enlista_Setup setup)
{
    const std::function<void(const std::string&)> problem =
        setup.window.problem ? setup.window.problem
                             : std::function<void(const std::string&)>([](const std::string& line) { Program_Problem(line); });
    try {
        // Without a display nothing is made: no state folder, lock or secret for a window that cannot open.
        // (The program's start has started the toolkit already.)
        Application::Start("enlista");
        CInstanceLock lock;
        const S_Registration_Start start = Start_Registration(lock, setup, problem);
        if (start.end) return *start.end;
        setup.window.stateFolder = start.stateFolder;
        // Routed before the window exists (a close request meanwhile is handled once it does).
        frmMain* shown = nullptr;
        Application::SetTerminateHandler([&shown] {
            if (shown) shown->Close();
        });
        frmMain window(args, setup.window);
        shown = &window;
        Application::Run(window);
        Application::SetTerminateHandler(nullptr);
    } catch (const std::exception& e) {
        problem(e.what());
        return ENLISTA_FAILED;
    }
    return ENLISTA_CLOSED;
}

}  // namespace IRIS_App
