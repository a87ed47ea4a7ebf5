// Test driver: registers the eye in front of the camera through the registration window, as a person at
// the window would. It starts as the registration program does (the one-copy lock and the installation's
// secrets beside it), opens the window in administrator mode over the real bridge and engine, types the id
// and the password, presses "홍채 입력", waits for the capture, and presses "등록". Each state of the window
// is saved as a screenshot. Installed beside the libraries, like the program it stands for.
//
//   registration-driver ID PASSWORD SCREENSHOT_FOLDER
//   exit status 0 registered, 1 not (the reason on standard output), 2 bad arguments
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "apps/registration/enlista_start.h"
#include "apps/registration/frm_main.h"
#include "apps/registration/main_texts.h"
#include "platform/forms/application.h"
#include "platform/forms/button.h"
#include "platform/forms/combo_box.h"
#include "platform/forms/form_driver.h"
#include "platform/forms/text_box.h"
#include "platform/os/module.h"

using namespace std::chrono_literals;
using namespace Platform::Forms;
namespace Text = IRIS_App::MainText;

namespace {

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout, const std::string& what)
{
    if (Application::RunUntil(done, timeout)) return true;
    Say("timed out waiting for " + what);
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: registration-driver ID PASSWORD SCREENSHOT_FOLDER\n");
        return 2;
    }
    const std::string id = argv[1], password = argv[2], shots = argv[3];
    Application::Start("registration-driver");
    auto problem = [](const std::string& line) { Say("problem: " + line); };
    IRIS_App::CInstanceLock lock;
    if (IRIS_App::Refuse_Second_Copy(lock, Platform::ProgramFolder(), problem)) return 1;
    IRIS_App::Create_Installation_Secrets(IRIS_App::Template_Settings_Path(), problem);

    IRIS_App::S_Main_Services services;
    services.problem = problem;
    IRIS_App::frmMain window({"1"}, services);
    window.Show();
    auto shoot = [&](const Control& control, const std::string& name) {
        Application::DoEvents();
        if (!SaveScreenshot(control, shots + "/" + name)) Say("cannot save " + name);
    };
    auto log = [&] { return *ReadText(window, "txtLog"); };

    FindControl<ComboBox>(window, "cmbID")->SetText(id);
    FindControl<TextBox>(window, "txtPW1")->SetText(password);
    FindControl<TextBox>(window, "txtPW2")->SetText(password);
    shoot(window, "e2e_1_typed.png");

    if (!PressButton(window, "btnOpen")) {
        Say("cannot press btnOpen");
        return 1;
    }
    auto captured = [&] { return *ReadText(window, "txtIris") == Text::kIrisCaptured; };
    auto failed = [&] { return log().rfind(Text::kErrorReportPrefix, 0) == 0; };
    if (!WaitFor([&] { return captured() || failed(); }, 150s, "the capture")) return 1;
    if (failed()) {
        Say("capture failed: " + log());
        return 1;
    }
    if (window.Frm_Auth()) shoot(*window.Frm_Auth(), "e2e_2_enrolment_window.png");
    const Button* save = FindControl<Button>(window, "btnSave");
    if (!WaitFor([&] { return save->Enabled() && !window.Frm_Auth(); }, 10s, "the enrolment window to close")) return 1;
    shoot(window, "e2e_3_captured.png");

    if (!PressButton(window, "btnSave")) {
        Say("cannot press btnSave");
        return 1;
    }
    shoot(window, "e2e_4_registered.png");
    if (log() != window.Usr_Name() + Text::kSavedNew && log() != window.Usr_Name() + Text::kSavedChanged) {
        Say("not registered: " + log());
        return 1;
    }
    Say("registered " + id + ": " + std::to_string(window.Registrations().countIrisInfo()) + " registration(s)");
    return 0;
}
