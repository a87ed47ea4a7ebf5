#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "testsupport/scripted_child_folder.h"
#include "testsupport/temp_folder.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace LogonHostTests {

using Corvane::testsupport::Hex;

namespace {

struct HostRun {
    int status = -1;
    std::string out;
};

// Runs logon-host with `args` (already quoted) against the test tile, whose stand-in program
// follows `script`; standard error is kept in the output.
HostRun LogonHost(const std::string& args, const std::string& script)
{
    const Corvane::testsupport::TempFolder folder("logon-host");
    folder.Write("script", script);
    HostRun run;
    const std::string command =
        "SCRIPTED_CHILD_DIR='" + folder.Path().string() + "' '" + LOGON_HOST + "' " + args + " 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) run.out += buffer;
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

// The stand-in reports `user` and `password`, then shows its result until it is closed.
std::string ReportScript(const std::string& user, const std::string& password)
{
    const std::string line = "@*i69d64?{<(" + user + ")>}?i69d64*@@*p70w77?{<(" + password + ")>}?p70w77*@\r\n";
    return "write " + Hex(line) + "\nsleep 5000\n";
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// One test: every run uses the same test install path, and closing the program goes by that path.
TEST(LogonHost, LogonUnlockNoLogonAndErrors)
{
    const std::string library = std::string("--library '") + LOGTILE_TEST_LIBRARY + "' --timeout 10000";

    HostRun run = LogonHost(library, ReportScript("alice", "pw-1"));
    EXPECT_EQ(run.status, 0) << run.out;
    for (const char* line : {"scenario: logon (1)", "credentials: changed after", "auto-logon: yes",
                             "message type: 2 (interactive logon)", "user: alice\n", "password: (withheld",
                             "provider: {FFC173D9-3042-4E8D-8D19-1AE40276A627}", "package: 0\n",
                             "unload: DllCanUnloadNow S_OK, task blocks left 0, events still counted 0",
                             "result: logon\n"})
        EXPECT_TRUE(Has(run.out, line)) << line << "\n" << run.out;
    EXPECT_FALSE(Has(run.out, "pw-1")) << run.out;

    run = LogonHost(library + " --scenario unlock --show-password", ReportScript("bob", "pw-2"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "message type: 7 (workstation unlock)")) << run.out;
    EXPECT_TRUE(Has(run.out, "user: bob\npassword: pw-2\n")) << run.out;

    run = LogonHost(library + " --scenario credui --command-link", ReportScript("carol", "pw-3"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "message type: 2 (interactive logon)")) << run.out;

    // A program that never reports (a different eye keeps it retrying) gives no logon.
    run = LogonHost(std::string("--library '") + LOGTILE_TEST_LIBRARY + "' --timeout 300",
                    "write " + Hex("미등록 사용자입니다.\n") + "\nsleep 20000\n");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(Has(run.out, "credentials: none within 300 ms")) << run.out;
    EXPECT_TRUE(Has(run.out, "result: no logon")) << run.out;

    run = LogonHost("--library /nonexistent/liblogtile.so", "");
    EXPECT_EQ(run.status, 2) << run.out;
    run = LogonHost("--scenario lock", "");
    EXPECT_EQ(run.status, 2) << run.out;
}

}  // namespace LogonHostTests
