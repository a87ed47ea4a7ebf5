#include "apps/common/program_start.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>

#include "apps/common/auth_arguments.h"
#include "platform/forms/application.h"
#include "platform/os/key_memory.h"
#include "platform/os/path_trust.h"
#include "platform/os/state_folder.h"
#include "platform/os/setting_text.h"
#include "platform/os/trace.h"

namespace IRIS_App {

namespace {

void WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

bool IsOption(const std::string& arg) { return !arg.empty() && arg[0] == '-' && !Parse_Integer(arg); }

// The name the program's problem lines begin with; set once at its start, read from any thread.
std::atomic<const char*> g_programName{nullptr};

}  // namespace

S_Program_Request Read_Program_Request(const std::vector<std::string>& args)
{
    S_Program_Request found;
    bool help = false, version = false;
    for (const std::string& arg : args) {
        if (!IsOption(arg)) continue;
        if (arg == "-h" || arg == "--help") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else {
            // Refused whatever else is asked: a mistyped option starts nothing.
            found.request = E_Program_Request::Refused;
            found.refusedOption = arg;
            return found;
        }
    }
    if (help)
        found.request = E_Program_Request::Help;
    else if (version)
        found.request = E_Program_Request::Version;
    return found;
}

std::optional<int> Answer_Program_Request(const std::vector<std::string>& args, const S_Program_Usage& program,
                                          int outFd, int errFd)
{
    const S_Program_Request request = Read_Program_Request(args);
    switch (request.request) {
    case E_Program_Request::Run:
        return std::nullopt;
    case E_Program_Request::Help:
        WriteAll(outFd, program.usage);
        return 0;
    case E_Program_Request::Version:
        WriteAll(outFd, std::string(program.name) + " " + IRIS_VERSION + "\n");
        return 0;
    case E_Program_Request::Refused:
        break;
    }
    WriteAll(errFd, std::string(program.name) + ": unknown option \"" + Platform::ShownValue(request.refusedOption) +
                        "\"\n" + program.usage);
    return 2;
}

std::optional<int> Start_Program(const std::vector<std::string>& args, const S_Program_Usage& program)
{
    g_programName = program.name;
    if (const std::optional<int> answered = Answer_Program_Request(args, program, STDOUT_FILENO, STDERR_FILENO))
        return answered;
    Platform::SettleTraceSettings();
    std::string problem;
    if (!Platform::DisableCoreDumps(&problem)) problem = "refused to run: " + problem;
    // Settings and libraries are read from the program's folder: only when nobody else can have
    // put them there.
    if (problem.empty()) {
        problem = Platform::OwnInstallationProblem();
        if (!problem.empty()) problem = "refused to run from an installation others can change: " + problem;
    }
    // Secrets, registrations and the lock live in the state folder its state-folder.cfg names.
    if (problem.empty() && Platform::StateFolder(&problem).empty())
        problem = "refused to run without a state folder it may trust: " + problem;
    // The window's display is reached before anything is made or ended: a program that cannot show its
    // window leaves all as it was. (One the toolkit cannot start on ends the process in there.)
    if (problem.empty()) {
        try {
            Platform::Forms::Application::Start(program.name);
        } catch (const std::exception& e) {
            problem = e.what();
        }
    }
    if (problem.empty()) return std::nullopt;
    Program_Problem(program.name, problem);
    return 1;
}

void Program_Problem(const char* name, const std::string& line)
{
    Platform::TraceNotice(std::string(name) + ": " + line + "\n");
}

void Program_Problem(const std::string& line)
{
    const char* name = g_programName.load();
    Program_Problem(name ? name : program_invocation_short_name, line);
}

}  // namespace IRIS_App
