// What the two desktop programs do before anything else: answer -h/--help and --version, refuse any other
// option, keep secrets out of core dumps, refuse to run from an installation that others than root (or the
// running user) could have changed, and start the toolkit on a display it reaches. Until these pass, no
// window opens, no camera starts, nothing is made, no secret is read and no other copy is ended.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace IRIS_App {

// What a command line asks for. Any argument that begins with '-' and is not an integer (see
// Parse_Integer) is an option; every other argument is left to the program.
enum class E_Program_Request {
    Run,      // no option: the program runs with its arguments
    Help,     // -h or --help, and no unknown option
    Version,  // --version, and no help or unknown option
    Refused,  // an unknown option (the first one is named)
};

struct S_Program_Request {
    E_Program_Request request = E_Program_Request::Run;
    std::string refusedOption;  // the first unknown option, when Refused
};

// Reads the options of `args` (the arguments after the program's name).
S_Program_Request Read_Program_Request(const std::vector<std::string>& args);

// A program's name and usage text (several lines, each ending in a line end).
struct S_Program_Usage {
    const char* name;
    const char* usage;
};

// Answers the options of `args`: Help writes the usage to `outFd`, Version "NAME VERSION" to `outFd`, and
// both give 0; Refused writes "NAME: unknown option "..."" and the usage to `errFd` and gives 2. Nullopt for
// Run, having written nothing. Writes are best effort (a closed output changes no status).
std::optional<int> Answer_Program_Request(const std::vector<std::string>& args, const S_Program_Usage& program,
                                          int outFd, int errFd);

// The programs' start, before any thread: takes the program's name for its problem lines, then
// Answer_Program_Request on standard output and error, Platform::SettleTraceSettings,
// Platform::DisableCoreDumps, Platform::OwnInstallationProblem, Platform::StateFolder and
// Platform::Forms::Application::Start (the calling thread becomes the window's thread); a refusal of any
// writes one line "NAME: ..." to standard error and gives 1 (a display that is named but cannot be reached:
// "NAME: forms: no display: REASON", as the toolkit ends the process). Nullopt when the program may go on.
std::optional<int> Start_Program(const std::vector<std::string>& args, const S_Program_Usage& program);

// The one writer of a program's problem lines (why it refuses, fails or ends, and what its windows cannot
// show for long): "NAME: LINE" once on standard error, and into the trace (Platform::TraceNotice: a trace
// that goes to standard error does not repeat it). Best effort: a closed output changes nothing.
void Program_Problem(const char* name, const std::string& line);
// The same under the name Start_Program was given; before it, the C library's short name of the program.
void Program_Problem(const std::string& line);

}  // namespace IRIS_App
