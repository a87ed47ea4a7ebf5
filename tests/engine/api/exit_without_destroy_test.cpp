// A caller that ends without Vextor3_Destroy, at any moment of a capture, ends as it chose: no signal, no
// hang, its own exit status. Each moment runs the caller (engine-exit-child, linked to the shared library)
// as a child process several times, at different delays, with a deadline for the capture and a short one
// for the exit itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/file_bytes.h"
#include "testsupport/temp_folder.h"
#include "testsupport/wait_bound.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Corvane::testsupport::ReadFileBytes;
using Corvane::testsupport::TempFolder;

// The child gives up by itself when its first delivery has not come within 40 s (more under the sanitizers).
constexpr auto kCaptureDeadline = Corvane::testsupport::WaitBound(50s);
// From the child's "ending" to the end of the process. The engine's threads end at once when asked; only
// a thread that does not would make the exit wait, up to the engine's own bounds of 5 s and a second.
constexpr auto kExitDeadline = Corvane::testsupport::WaitBound(10s);

// One run of engine-exit-child, started at once and ended by Finish.
class ExitRun {
public:
    ExitRun(const std::string& moment, int delayMs, bool lateCaller)
        : m_folder("iris-engine-exit"), m_what(moment + " " + std::to_string(delayMs) + (lateCaller ? " late-caller" : ""))
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_folder.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, m_folder.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string delay = std::to_string(delayMs);
        char late[] = "late-caller";
        char* argv[] = {const_cast<char*>(ENGINE_EXIT_CHILD), const_cast<char*>(moment.c_str()),
                        const_cast<char*>(delay.c_str()), lateCaller ? late : nullptr, nullptr};
        if (posix_spawn(&m_pid, ENGINE_EXIT_CHILD, &actions, nullptr, argv, environ) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ExitRun()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ExitRun(const ExitRun&) = delete;
    ExitRun& operator=(const ExitRun&) = delete;

    // Waits for the child's end: until it says "ending" at most kCaptureDeadline from now, then at most
    // kExitDeadline; past a deadline it is killed. Empty when it ended by itself with status 0 after its
    // "ending"; otherwise what went wrong, with its standard error.
    std::string Finish()
    {
        if (m_pid <= 0) return m_what + ": could not be started";
        const auto started = Clock::now();
        Clock::time_point ending{};
        int status = 0;
        std::string verdict;
        for (;;) {
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) break;
            if (done < 0 && errno != EINTR) return m_what + ": cannot be waited for";
            if (ending == Clock::time_point{} && SaidEnding()) ending = Clock::now();
            const bool late = ending == Clock::time_point{} ? Clock::now() - started > kCaptureDeadline
                                                            : Clock::now() - ending > kExitDeadline;
            if (late && verdict.empty()) {
                verdict = ending == Clock::time_point{} ? "did not reach its end within the capture deadline"
                                                        : "hung at exit (killed " + std::to_string(kExitDeadline.count()) + " s after it began)";
                ::kill(m_pid, SIGKILL);
            }
            std::this_thread::sleep_for(5ms);
        }
        m_pid = 0;
        if (verdict.empty()) {
            if (WIFSIGNALED(status))
                verdict = std::string("ended by signal ") + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
            else if (WEXITSTATUS(status) != 0)
                verdict = "exited with " + std::to_string(WEXITSTATUS(status));
            else if (!SaidEnding())
                verdict = "ended before its chosen moment";
        }
        if (verdict.empty()) return {};
        return m_what + ": " + verdict + "\n--- its standard error:\n" + ReadFileBytes(m_folder.File("err"));
    }

private:
    bool SaidEnding() const { return ReadFileBytes(m_folder.File("out")) == "ending\n"; }

    TempFolder m_folder;
    std::string m_what;
    pid_t m_pid = 0;
};

// One run of a moment: its delay (ms), and whether an object of the program made before Vextor3_Create
// uses the engine in its destructor (it then finds the engine closed and frees it).
struct RunAt {
    int delayMs;
    bool lateCaller = false;
};

// A moment of the capture at which the child ends, and its runs.
struct ExitMoment {
    const char* moment;
    std::vector<RunAt> runs;
};

// Runs every delay of each moment side by side, one moment after the other; each run must end cleanly.
void ExpectCleanEnds(const std::vector<ExitMoment>& moments)
{
    for (const ExitMoment& m : moments) {
        std::vector<std::unique_ptr<ExitRun>> runs;
        for (const RunAt& r : m.runs) runs.push_back(std::make_unique<ExitRun>(m.moment, r.delayMs, r.lateCaller));
        for (auto& run : runs) {
            const std::string problem = run->Finish();
            if (!problem.empty()) ADD_FAILURE() << problem;
        }
    }
}

TEST(EngineExitWithoutDestroy, ReturningFromMainAtAnyMomentOfACaptureEndsCleanly)
{
    ExpectCleanEnds({
        {"ready", {{0}, {100}, {400, true}}},       // made ready, never started
        {"match", {{0}, {100}, {400, true}}},       // capturing, deliveries going on, templates being made
        {"enrol", {{300}, {800}, {1500, true}}},    // capturing an enrolment, before or after its one delivery
        {"paused", {{0}, {100}, {400, true}}},      // a one-shot run paused by itself after its delivery
        {"stopped", {{0}, {100}, {400, true}}},     // ready again after Vextor3_Stop
    });
}

TEST(EngineExitWithoutDestroy, ExitInsideACallbackDoesNotWaitForItsOwnThread)
{
    // exit() runs on the engine's capture-listener thread while the other threads go on.
    ExpectCleanEnds({
        {"exit-in-image", {{0}, {100}, {400, true}}},     // inside OnSelectedImage of a match capture
        {"exit-in-template", {{0}, {100}, {400, true}}},  // inside OnCorvaneTemplate of an enrolment (ticket and receipt)
    });
}

}  // namespace
