// Registration driver: registers the eye in front of the camera through the registration window, as a
// person at the window would, with no one at the screen (the logon demo and the end-to-end tests run it
// offscreen). It starts as the registration program does (its checks of the installation, then the state
// folder, the one-copy lock and the installation's secrets there), opens the window in administrator mode
// over the real bridge and engine, types the id and the password, presses "홍채 입력", waits for the
// capture, and presses "등록". With a screenshot folder, each state of the window is saved there. Installed
// beside the libraries, like the program it stands for. The password comes as one line on standard input,
// never on the command line, where every local user could read it.
//
//   registration-driver ID [SCREENSHOT_FOLDER] < PASSWORD_LINE
//   exit status 0 registered; 1 not registered (the reason on standard output) or could not start (the
//   reason on standard error, as enlista says it); 2 bad arguments or no password line
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "apps/common/program_start.h"
#include "apps/registration/enlista_start.h"
#include "apps/registration/frm_main.h"
#include "apps/registration/main_texts.h"
#include "platform/forms/application.h"
#include "platform/forms/button.h"
#include "platform/forms/combo_box.h"
#include "platform/forms/form_driver.h"
#include "platform/forms/text_box.h"
#include "platform/os/key_memory.h"
#include "platform/os/utf8_text.h"
#include "tools/tool_arguments.h"

using namespace std::chrono_literals;
using namespace Platform::Forms;
namespace Text = IRIS_App::MainText;
using Corvane::Offline::RefuseArguments;

namespace {

const char kUsage[] = "usage: registration-driver ID [SCREENSHOT_FOLDER] < PASSWORD_LINE\n"
                      "       registration-driver -h | --help | --version\n";
const char kDetails[] =
    "Registers the eye in front of the camera under the account ID through the registration window, as a\n"
    "person at the window would, with no one at the screen. The password is the first line of standard\n"
    "input, without its line end (nothing else is trimmed). ID and password must be non-empty UTF-8\n"
    "without control characters. With SCREENSHOT_FOLDER each state of the window is saved there.\n"
    "Exit status:\n"
    "  0  registered\n"
    "  1  not registered (the reason on standard output), or it could not start as the registration\n"
    "     program could not: no display, its installation, state folder or lock file refused, core dumps\n"
    "     that cannot be disabled, the registration program running for the same state folder, a secret\n"
    "     missing while registrations exist, or the template settings refused (the reason on standard\n"
    "     error)\n"
    "  2  bad arguments, no password line, or an id or password that is empty, not UTF-8 or holds a\n"
    "     control character\n";

const Corvane::Offline::ToolSyntax kSyntax{"registration-driver", kUsage, kDetails, IRIS_VERSION, {}};
// For the registration program's own start checks (its options are read above).
const IRIS_App::S_Program_Usage kProgram{"registration-driver", kUsage};

// The longest password line read; a longer one is refused, not cut.
constexpr std::size_t kPasswordLineMaxBytes = 4096;

// The first line of descriptor `fd` without its "\n", or nothing when no byte came before the end of the
// input. Sets `tooLong` when the line runs past kPasswordLineMaxBytes.
std::optional<std::string> ReadLine(int fd, bool& tooLong)
{
    std::string line;
    bool any = false;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') {
            any = any || n > 0;
            break;
        }
        any = true;
        if (line.size() == kPasswordLineMaxBytes) {
            tooLong = true;
            break;
        }
        line += c;
    }
    if (!any) return std::nullopt;
    return line;
}

// Why an id or password cannot be typed into the window unchanged, or an empty text.
std::string TextProblem(const std::string& what, const std::string& text)
{
    if (text.empty()) return what + " is empty";
    if (!Platform::IsValidUtf8(text)) return what + " is not valid UTF-8";
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return what + " holds a control character";
    return "";
}

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void Problem(const std::string& line)
{
    Say("problem: " + line);
}

// Why the driver could not start, said as the registration program says it.
void StartProblem(const std::string& line) { IRIS_App::Program_Problem(kProgram.name, line); }

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout, const std::string& what)
{
    if (Application::RunUntil(done, timeout)) return true;
    Say("timed out waiting for " + what);
    return false;
}

// The registration window of the driver's session, with the steps a person takes at it.
class CSession {
public:
    CSession(std::string shots, const std::string& stateFolder)
        : m_shots(std::move(shots)), m_window({"1"}, Services(stateFolder))
    {
        m_window.Show();
    }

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
        // An enrolment window that closes (or never opened) without any report: its capture could not start
        // (the engine refuses its template settings; the window's problem line says so) and none will come.
        auto gone = [&] { return !m_window.Frm_Auth(); };
        if (!WaitFor([&] { return captured() || failed() || gone(); }, 150s, "the capture")) return false;
        if (!captured()) {
            Say(failed() ? "capture failed: " + Log() : "capture failed: the enrolment window closed without a capture");
            return false;
        }
        if (m_window.Frm_Auth()) Shoot(*m_window.Frm_Auth(), "e2e_2_enrolment_window.png");
        const Button* save = FindControl<Button>(m_window, "btnSave");
        if (!WaitFor([&] { return save->Enabled() && !m_window.Frm_Auth(); }, 10s, "the enrolment window to close"))
            return false;
        Shoot(m_window, "e2e_3_captured.png");
        return true;
    }

    // "등록", and what the window says about it: the id registered, new or changed.
    bool Register(const std::string& id)
    {
        const bool known = m_window.Registrations().getIrisIndex(id) >= 0;
        if (!Press("btnSave")) return false;
        Shoot(m_window, "e2e_4_registered.png");
        if (Log() != id + (known ? Text::kSavedChanged : Text::kSavedNew)) {
            Say("not registered: " + Log());
            return false;
        }
        Say("registered " + id + ": " + std::to_string(m_window.Registrations().countIrisInfo()) + " registration(s)");
        return true;
    }

private:
    static IRIS_App::S_Main_Services Services(const std::string& stateFolder)
    {
        IRIS_App::S_Main_Services services;
        services.stateFolder = stateFolder;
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
    Corvane::Offline::ToolArguments args;
    if (const auto status = Corvane::Offline::ReadToolArguments(argc, argv, kSyntax, args, std::cout, std::cerr))
        return *status;
    if (args.plain.empty() || args.plain.size() > 2)
        return RefuseArguments(kSyntax, args.plain.empty() ? "no ID given" : "more than an ID and a folder given", std::cerr);
    const std::string id = args.plain[0];
    std::string problem = TextProblem("the ID", id);
    if (!problem.empty()) return RefuseArguments(kSyntax, problem, std::cerr);
    // The password comes next: from then on no core dump may hold it (the start below, as the registration
    // program's, disables them again).
    std::string coreProblem;
    if (!Platform::DisableCoreDumps(&coreProblem)) {
        StartProblem("refused to run: " + coreProblem);
        return 1;
    }
    bool tooLong = false;
    const std::optional<std::string> password = ReadLine(STDIN_FILENO, tooLong);
    if (!password) return RefuseArguments(kSyntax, "no password line on standard input", std::cerr);
    if (tooLong)
        return RefuseArguments(kSyntax, "the password line is longer than " + std::to_string(kPasswordLineMaxBytes) + " bytes",
                               std::cerr);
    problem = TextProblem("the password", *password);
    if (!problem.empty()) return RefuseArguments(kSyntax, problem, std::cerr);

    // The registration program's own start: the installation and its state folder trusted, and the toolkit
    // on a display it reaches; then the state folder's lock, what a killed save left, and the
    // installation's secrets.
    if (const std::optional<int> status = IRIS_App::Start_Program({}, kProgram)) return *status;
    try {
        IRIS_App::CInstanceLock lock;
        const IRIS_App::S_Registration_Start start = IRIS_App::Start_Registration(lock, {}, StartProblem);
        if (start.end) return 1;
        CSession session(args.plain.size() == 2 ? args.plain[1] : "", start.stateFolder);
        session.Type(id, *password);
        return session.Capture() && session.Register(id) ? 0 : 1;
    } catch (const std::exception& e) {
        StartProblem(e.what());
        return 1;
    }
}
