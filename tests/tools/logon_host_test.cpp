#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "testsupport/file_bytes.h"
#include "testsupport/scripted_child_folder.h"
#include "testsupport/temp_folder.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace LogonHostTests {

using Corvane::testsupport::Hex;

namespace {

struct HostRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs logon-host with `args` (already quoted; shell redirections allowed) against the test tile,
// whose stand-in program follows `script`. `input`, when given, is the file named by "$INPUT".
HostRun LogonHost(const std::string& args, const std::string& script, const std::string* input = nullptr)
{
    const Corvane::testsupport::TempFolder folder("logon-host");
    folder.Write("script", script);
    const std::string inputFile = input ? folder.Write("input", *input) : folder.File("input");
    const std::string errFile = folder.File("err");
    HostRun run;
    const std::string command = "INPUT='" + inputFile + "'; SCRIPTED_CHILD_DIR='" + folder.Path().string() + "' '" +
                                LOGON_HOST + "' " + args + " 2>'" + errFile + "'";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) run.out += buffer;
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.err = Corvane::testsupport::ReadFileBytes(errFile);
    return run;
}

// The stand-in reports `user` and `password`, then shows its result until it is closed.
std::string ReportScript(const std::string& user, const std::string& password)
{
    const std::string line = "@*i69d64?{<(" + user + ")>}?i69d64*@@*p70w77?{<(" + password + ")>}?p70w77*@\r\n";
    return "write " + Hex(line) + "\nsleep 5000\n";
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kTestTile = std::string("--library '") + LOGTILE_TEST_LIBRARY + "' --timeout 10000";

}  // namespace

// One test for every run on the test install path: closing the program goes by that path, so runs on it
// must not overlap.
TEST(LogonHost, LogonUnlockNoLogonThePasswordCheckAndErrors)
{
    HostRun run = LogonHost(kTestTile, ReportScript("alice", "pw-1"));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (const char* line : {"scenario: logon (1)", "credentials: changed after", "auto-logon: yes",
                             "message type: 2 (interactive logon)", "user: alice\n", "password: (withheld",
                             "provider: {FFC173D9-3042-4E8D-8D19-1AE40276A627}", "package: 0\n",
                             "unload: DllCanUnloadNow S_OK, task blocks left 0, events still counted 0",
                             "result: logon\n"})
        EXPECT_TRUE(Has(run.out, line)) << line << "\n" << run.out;
    EXPECT_FALSE(Has(run.out, "pw-1")) << run.out;
    EXPECT_FALSE(Has(run.out, "tile: ")) << "a trusted program, started and ended as asked\n" << run.out;

    run = LogonHost(kTestTile + " --scenario unlock --show-password", ReportScript("bob", "pw-2"));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "message type: 7 (workstation unlock)")) << run.out;
    EXPECT_TRUE(Has(run.out, "user: bob\npassword: pw-2\n")) << run.out;

    run = LogonHost(kTestTile + " --scenario credui --command-link", ReportScript("carol", "pw-3"));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "message type: 2 (interactive logon)")) << run.out;

    // A program that never reports (a different eye keeps it retrying) gives no logon.
    run = LogonHost(std::string("--library '") + LOGTILE_TEST_LIBRARY + "' --timeout 300",
                    "write " + Hex("미등록 사용자입니다.\n") + "\nsleep 20000\n");
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "credentials: none within 300 ms")) << run.out;
    EXPECT_TRUE(Has(run.out, "result: no logon")) << run.out;

    run = LogonHost("--library /nonexistent/liblogtile.so", "");
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_TRUE(Has(run.err, "logon-host: cannot load the library")) << run.err;

    // With the registered password on a descriptor: whether the record holds it, printing neither.
    struct Row {
        const char* what;
        std::string reported, expected;
        int status;
        const char* verdict;
    };
    const std::string utf8 = "p\xC3\xA4sswr\xC3\xB6rd \xED\x95\x9C\xEA\xB8\x80";
    const Row rows[] = {
        {"the registered one, accents and Hangul", utf8, utf8 + "\n", 0, "password: matches the registered one\n"},
        {"a last line without its line end", "pw-1", "pw-1", 0, "password: matches the registered one\n"},
        {"another password", "pw-1", "pw-2\n", 1, "password: does not match the registered one\n"},
        {"only the line end is dropped", "pw-1", "pw-1 \n", 1, "password: does not match the registered one\n"},
        {"only the first line counts", "pw-1", "pw-2\npw-1\n", 1, "password: does not match the registered one\n"},
        {"the longest line there is room for", "pw-1", std::string(4096, 'p') + "\n", 1,
         "password: does not match the registered one\n"},
    };
    for (const Row& row : rows) {
        const std::string args = kTestTile + " --expected-password-fd 3 3<\"$INPUT\"";
        run = LogonHost(args, ReportScript("alice", row.reported), &row.expected);
        EXPECT_EQ(run.status, row.status) << row.what << "\n" << run.out << run.err;
        EXPECT_TRUE(Has(run.out, "user: alice\n")) << row.what << "\n" << run.out;
        EXPECT_TRUE(Has(run.out, row.verdict)) << row.what << "\n" << run.out;
        EXPECT_TRUE(Has(run.out, row.status == 0 ? "result: logon\n" : "result: no logon\n")) << row.what;
        EXPECT_TRUE(Has(run.out, "unload: DllCanUnloadNow S_OK, task blocks left 0")) << row.what << "\n" << run.out;
        for (const std::string& secret : {row.reported, std::string("pw-2")})
            EXPECT_FALSE(Has(run.out + run.err, secret)) << row.what << "\n" << run.out;
    }
}

// Refused before the tile is loaded: these runs never reach the test install path.
TEST(LogonHost, RefusesAnExpectedPasswordItCannotRead)
{
    struct Row {
        const char* what;
        std::string args;
        std::string input;
        const char* reason;
    };
    const Row rows[] = {
        {"no descriptor there", "--expected-password-fd 9", "", "logon-host: --expected-password-fd 9: not an open descriptor\n"},
        {"nothing on it", "--expected-password-fd 3 3<\"$INPUT\"", "", "logon-host: --expected-password-fd 3: no line\n"},
        {"no line end within 4096 bytes", "--expected-password-fd 3 3<\"$INPUT\"", std::string(4097, 'p'),
         "logon-host: --expected-password-fd 3: no line end within 4096 bytes\n"},
        {"written only", "--expected-password-fd 3 3>>\"$INPUT\"", "", "logon-host: --expected-password-fd 3: cannot be read"},
    };
    for (const Row& row : rows) {
        const HostRun run = LogonHost(kTestTile + " " + row.args, ReportScript("alice", "pw-1"), &row.input);
        EXPECT_EQ(run.status, 2) << row.what << "\n" << run.out << run.err;
        EXPECT_EQ(run.err.rfind(row.reason, 0), 0u) << row.what << "\n" << run.err;
        EXPECT_EQ(run.out, "") << row.what << ": nothing was loaded";
    }
}

TEST(LogonHost, HelpVersionAndRefusedArguments)
{
    struct Row {
        const char* args;
        int status;
        const char* firstLine;  // of standard output for status 0, of standard error otherwise
    };
    const Row rows[] = {
        {"-h", 0, "usage: logon-host [--library PATH]"},
        {"--help", 0, "usage: logon-host [--library PATH]"},
        {"--version", 0, "logon-host "},
        {"--bogus", 2, "logon-host: unknown option --bogus\n"},
        {"-x --help", 2, "logon-host: unknown option -x\n"},
        {"--timeout", 2, "logon-host: --timeout needs a value\n"},
        {"--timeout 0", 2, "logon-host: the time-out must be 1 to 3600000 ms\n"},
        {"--timeout -5", 2, "logon-host: the time-out must be 1 to 3600000 ms\n"},
        {"--scenario lock", 2, "logon-host: unknown scenario lock\n"},
        {"--expected-password-fd three", 2, "logon-host: --expected-password-fd three: not a descriptor number\n"},
        {"alice", 2, "logon-host: unexpected argument alice\n"},
    };
    for (const Row& row : rows) {
        const HostRun run = LogonHost(row.args, "");
        EXPECT_EQ(run.status, row.status) << row.args << "\n" << run.out << run.err;
        if (row.status == 0) {
            EXPECT_EQ(run.out.rfind(row.firstLine, 0), 0u) << row.args << "\n" << run.out;
            EXPECT_EQ(run.err, "") << row.args;
            continue;
        }
        EXPECT_EQ(run.out, "") << row.args;
        EXPECT_EQ(run.err.rfind(row.firstLine, 0), 0u) << row.args << "\n" << run.err;
        EXPECT_TRUE(Has(run.err, "\nusage: logon-host ")) << row.args << "\n" << run.err;
    }
}

// The tile built for this test starts a program at a path of its own, which the test leaves missing
// or makes untrusted.
TEST(LogonHost, ShowsWhyTheTileStartedNoProgram)
{
    namespace fs = std::filesystem;
    const fs::path program = UNTRUSTED_GATEKIN;
    std::error_code ignored;
    fs::remove_all(program.parent_path(), ignored);
    const std::string args = std::string("--library '") + LOGTILE_UNTRUSTED_LIBRARY + "' --timeout 300";

    HostRun run = LogonHost(args, "");
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "tile: logon: the authentication program was not started: " +
                                 program.parent_path().string() + ": cannot be examined: No such file or directory\n"))
        << run.out;
    EXPECT_TRUE(Has(run.out, "credentials: none within 300 ms")) << run.out;

    // Whoever may write into its folder could replace it.
    fs::create_directory(program.parent_path());
    fs::copy_file(SCRIPTED_CHILD, program);
    fs::permissions(program.parent_path(), fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                                               fs::perms::others_exec);
    run = LogonHost(args, ReportScript("alice", "pw-1"));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "tile: logon: the authentication program was not started: " +
                                 program.parent_path().string() + ": writable by group or others (mode 0775)\n"))
        << run.out;
    EXPECT_FALSE(Has(run.out, "user: alice")) << run.out;
    fs::remove_all(program.parent_path(), ignored);
}

}  // namespace LogonHostTests
