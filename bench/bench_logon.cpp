// One logon as the logon interface sees it: from selecting the logon tile to its CredentialsChanged, with the
// tile starting the real gatekin, which captures over the real engine and the simulated camera at 30 frames
// a second, matches the eye against a registration made once by the registration window, and reports. The
// time is the logon host's own (selection to credentials), so loading the tile and closing gatekin after the
// hand-over are not counted. The repetitions' median is the figure to read.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "tests/tools/tool_run.h"
#include "tools/logon_host_session.h"

namespace {

namespace fs = std::filesystem;
using namespace Corvane::LogonHost;

constexpr const char* kEye = "synthetic:7";

// Registers kEye under an account in a fresh staged installation; the reason when it cannot.
std::string RegisterOnce()
{
    static const std::string reason = [] {
        for (const char* name : {"iris-brantor.dat", "iris-brantor.key", "template-cipher.cfg"})
            fs::remove(fs::path(LOGON_BENCH_FOLDER) / name);
        const ToolTest::ToolRun run =
            ToolTest::RunTool(std::string(LOGON_BENCH_FOLDER) + "/registration-driver", {"bench-user"},
                              {"bench-pw\n", {}, std::chrono::minutes(5)});
        return run.status == 0 ? std::string() : "registration failed: " + run.out + run.err;
    }();
    return reason;
}

void BM_TileSelectionToCredentials(benchmark::State& state)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("IRIS_CAMERA", "sim", 1);
    ::setenv("IRIS_SIM_FRAMES", kEye, 1);
    ::setenv("IRIS_SIM_FPS", "30", 1);
    const std::string problem = RegisterOnce();
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    LogonHostOptions options;
    options.library = std::string(LOGON_BENCH_FOLDER) + "/liblogtile.so";
    options.timeoutMs = 20000;
    const std::regex changed("credentials: changed after ([0-9]+) ms");
    for (auto _ : state) {
        std::ostringstream out, err;
        const LogonHostStatus status = RunLogonSession(options, out, err);
        std::smatch ms;
        const std::string report = out.str();
        if (status != kLogonStatusLogon || !std::regex_search(report, ms, changed) ||
            report.find("user: bench-user\n") == std::string::npos) {
            state.SkipWithError(("no logon: " + err.str()).c_str());
            break;
        }
        state.SetIterationTime(std::stod(ms[1].str()) / 1000.0);
    }
}
BENCHMARK(BM_TileSelectionToCredentials)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
