// The authentication program: ends other copies of itself, shows the authentication window as its main
// window and reports on standard output, which the logon tile reads through a pipe. SIGTERM (the tile's
// close request) closes the window on the window's thread; further requests while it closes change nothing.
// So does the end of the pipe's reader (the process that loaded the tile killed or crashed). Both leave a
// result the window closes on by itself its second: the tile asks right after it has taken the report.
//
//   gatekin [mode [port [option]]]     exit status 0; 1 when it may not run or the window cannot be made
//   gatekin -h | --help | --version    exit status 0; 2 for any other option
#include <signal.h>
#include <unistd.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "apps/authentication/other_copies.h"
#include "apps/authentication/reader_watch.h"
#include "apps/authentication/report_output.h"
#include "apps/common/frm_auth.h"
#include "apps/common/program_start.h"
#include "platform/forms/application.h"

using IRIS_App::CReportOutput;
using IRIS_App::frmAuth;
using Platform::Forms::Application;

namespace {

const IRIS_App::S_Program_Usage kProgram = {
    "gatekin",
    "usage: gatekin [MODE [PORT [OPTION]]]\n"
    "       gatekin -h | --help | --version\n"
    "Captures an eye and reports it on standard output (withheld on a terminal, where one verdict line on\n"
    "standard error says which registration matched).\n"
    "  MODE    0 or 1: match the eye against the registrations and report the account's id and password;\n"
    "          2: enrol the eye and report its ticket and receipt; 3: report the match result\n"
    "  PORT    above 0: send the result to 127.0.0.1:PORT instead of standard output\n"
    "  OPTION  255: for the window the registration program opens in itself, whose closing must not end\n"
    "          that program; gatekin ends when its window closes, whatever the option\n"
    "A missing argument, or one that is not an integer, counts as 0.\n"
    "SIGTERM closes the window, and so does the end of the reader of standard output when it is a pipe: at once,\n"
    "except after a report or a camera failure, which the window shows for its second before it closes by itself.\n"
    "Exit status:\n"
    "  0  the window has closed\n"
    "  1  the program may not run (its installation, state-folder.cfg or the state folder refused, or core\n"
    "     dumps that cannot be disabled), or its window cannot be made (no display, one that cannot be\n"
    "     reached, or a platform Qt does not have)\n"
    "  2  an unknown option\n",
};

}  // namespace

int main(int argc, char** argv)
{
    // A reader that went away is a failed write, never a signal that ends the program halfway: the watch
    // below closes the window in order.
    ::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Before the running copies are ended and before any window, camera or secret; the toolkit started there
    // on a display it reaches, so a copy that cannot show its window ends no other.
    if (const std::optional<int> status = IRIS_App::Start_Program(args, kProgram)) return *status;
    IRIS_App::End_Other_Copies();

    CReportOutput report(STDOUT_FILENO, STDERR_FILENO);
    try {
        // Routed before the window exists; the handler runs from the message loop, by when it does.
        frmAuth* shown = nullptr;
        Application::SetTerminateHandler([&shown] {
            if (shown) shown->Request_Close();
        });
        IRIS_App::S_Auth_Services services;
        services.verdict = [&report](const std::optional<std::string>& matchedId) { report.Verdict(matchedId); };
        frmAuth window(args, [&report](const std::string& text) { report.Write(text); }, services);
        shown = &window;
        const IRIS_App::CReaderWatch readerWatch(window, STDOUT_FILENO, [&window] {
            IRIS_App::Program_Problem(kProgram.name, "nobody reads its standard output any more: closing");
            window.Close();
        });
        Application::Run(window);
        // The window is closed and closing the camera may still take a while: a close request that comes
        // again now (the tile asks on deselection and again on unadvising) is already being honoured, and
        // must not end the program by the signal's default action halfway through.
        Application::SetTerminateHandler([] {});
    } catch (const std::exception& e) {
        IRIS_App::Program_Problem(kProgram.name, e.what());
        return 1;
    }
    return 0;
}
