// Registration driver: registers the eye in front of the camera through the registration window, as a
// person at the window would, with no one at the screen (the logon demo and the end-to-end tests run it
// offscreen). It starts as the registration program does (the one-copy lock and the installation's secrets
// beside it), opens the window in administrator mode over the real bridge and engine, types the id and the
// password, presses "홍채 입력", waits for the capture, and presses "등록". With a screenshot folder, each
// state of the window is saved there. Installed beside the libraries, like the program it stands for.
//
//   registration-driver ID PASSWORD [SCREENSHOT_FOLDER]
//   exit status 0 registered, 1 not (the reason on standard output), 2 bad arguments
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "apps/registration/enlista_start.h"
#include "apps/registration/frm_main.h"
#include "apps/registration/main_texts.h"
#include "bridge/iris_util.h"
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

void Problem(const std::string& line)
{
    Say("problem: " + line);
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout, const std::string& what)
{
    if (Application::RunUntil(done, timeout)) return true;
    Say("timed out waiting for " + what);
    return false;
}

// The registration window of the driver's session, with the steps a person takes at it.
class CSession {
public:
    explicit CSession(std::string shots) : m_shots(std::move(shots)), m_window({"1"}, Services()) { m_window.Show(); }

    void Type(const std::string& id, const std::string& password)
    {
        FindControl<ComboBox>(m_window, "cmbID")->SetText(id);
        FindControl<TextBox>(m_window, "txtPW1")->SetText(password);
        FindControl<TextBox>(m_window, "txtPW2")->SetText(password);
        Shoot(m_window, "e2e_1_typed.png");
    }

    // "홍채 입력", then the wait for the capture and for the enrolment window to close.
    bool Capture()
    {
        if (!Press("btnOpen")) return false;
        auto captured = [&] { return *ReadText(m_window, "txtIris") == Text::kIrisCaptured; };
        auto failed = [&] { return Log().rfind(Text::kErrorReportPrefix, 0) == 0; };
        if (!WaitFor([&] { return captured() || failed(); }, 150s, "the capture")) return false;
        if (failed()) {
            Say("capture failed: " + Log());
            return false;
        }
        if (m_window.Frm_Auth()) Shoot(*m_window.Frm_Auth(), "e2e_2_enrolment_window.png");
        const Button* save = FindControl<Button>(m_window, "btnSave");
        if (!WaitFor([&] { return save->Enabled() && !m_window.Frm_Auth(); }, 10s, "the enrolment window to close"))
            return false;
        Shoot(m_window, "e2e_3_captured.png");
        return true;
    }

    // "등록", and what the window says about it.
    bool Register(const std::string& id)
    {
        if (!Press("btnSave")) return false;
        Shoot(m_window, "e2e_4_registered.png");
        if (Log() != m_window.Usr_Name() + Text::kSavedNew && Log() != m_window.Usr_Name() + Text::kSavedChanged) {
            Say("not registered: " + Log());
            return false;
        }
        Say("registered " + id + ": " + std::to_string(m_window.Registrations().countIrisInfo()) + " registration(s)");
        return true;
    }

private:
    static IRIS_App::S_Main_Services Services()
    {
        IRIS_App::S_Main_Services services;
        services.problem = Problem;
        return services;
    }

    bool Press(const std::string& button)
    {
        if (PressButton(m_window, button)) return true;
        Say("cannot press " + button);
        return false;
    }
    std::string Log() const { return *ReadText(m_window, "txtLog"); }
    void Shoot(const Control& control, const std::string& name) const
    {
        if (m_shots.empty()) return;
        Application::DoEvents();
        if (!SaveScreenshot(control, m_shots + "/" + name)) Say("cannot save " + name);
    }

    std::string m_shots;
    IRIS_App::frmMain m_window;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: registration-driver ID PASSWORD [SCREENSHOT_FOLDER]\n");
        return 2;
    }
    const std::string id = argv[1], password = argv[2];
    Application::Start("registration-driver");
    // The registration program's own start.
    IRIS_App::CInstanceLock lock;
    if (IRIS_App::Refuse_Second_Copy(lock, Platform::ProgramFolder(), Problem)) return 1;
    // Without its own secrets the installation would encipher under the values written in the source.
    if (!IRIS_App::Create_Installation_Secrets(IRIS_App::Template_Settings_Path(),
                                               Platform::ProgramFolder() + BT_Lib::IRIS::IRIS_Util::IRIS_FILE_PATH, Problem))
        return 1;

    CSession session(argc == 4 ? argv[3] : "");
    session.Type(id, password);
    return session.Capture() && session.Register(id) ? 0 : 1;
}
