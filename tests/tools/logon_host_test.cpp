#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/pipe_io.h"
#include "platform/process/process_list.h"
#include "testsupport/caught_signals.h"
#include "testsupport/core_dump_flags.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scoped_environment_value.h"
#include "testsupport/scripted_child_folder.h"
#include "testsupport/seccomp_filter.h"
#include "testsupport/temp_folder.h"
#include "tests/tools/tool_run.h"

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

// The stand-in reports `user` and `password`, then follows `then`: by default it shows its result until it is
// closed.
std::string ReportScript(const std::string& user, const std::string& password,
                         const std::string& then = "sleep 5000\n")
{
    const std::string line = "@*i69d64?{<(" + user + ")>}?i69d64*@@*p70w77?{<(" + password + ")>}?p70w77*@\r\n";
    return "write " + Hex(line) + "\n" + then;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kTestTile = std::string("--library '") + LOGTILE_TEST_LIBRARY + "' --timeout 10000";

// A seccomp filter under which every change of the core file size limit fails with EPERM (setrlimit and
// prlimit64 with a new limit); everything else is allowed.
Corvane::testsupport::SeccompFilter CoreLimitRefusal()
{
    constexpr std::uint32_t kArgs = offsetof(seccomp_data, args);
    constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
    constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | EPERM;
    return Corvane::testsupport::SeccompFilter({
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_setrlimit, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgs),  // setrlimit (resource, limit)
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, RLIMIT_CORE, 8, 9),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_prlimit64, 0, 8),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgs + 8),  // prlimit64 (pid, resource, new, old)
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, RLIMIT_CORE, 0, 6),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgs + 16),  // the new limit's address, low half
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgs + 20),  // and high half
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kAllow),  // only reads the limit
        BPF_STMT(BPF_RET | BPF_K, kRefuse),
        BPF_STMT(BPF_RET | BPF_K, kAllow),
    });
}

// A seccomp filter under which making the process non-dumpable (prctl PR_SET_DUMPABLE) fails with EPERM.
Corvane::testsupport::SeccompFilter NonDumpableRefusal()
{
    return Corvane::testsupport::SeccompFilter({
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_prctl, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)),  // prctl (option, ...)
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_DUMPABLE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    });
}

// How logon-host is started for the core dump tests: the core file size limit it inherits (above 1, or 0
// soft and hard), whether it runs as another user than root (nobody, where the test is root: only a process
// that is not root shows whether it is dumpable, and only then is a hard limit of 0 out of its reach), and
// what the system refuses it.
enum class Inherited { LimitAboveOne, HardLimitZero };
enum class Refused {
    Nothing,
    Limit,                // under CoreLimitRefusal
    LimitAndNonDumpable,  // under CoreLimitRefusal and NonDumpableRefusal
};
struct CoreStart {
    Inherited inherited;
    bool unprivileged;
    Refused refused;
};

// logon-host started as `start` says, with the expected password's descriptor 3 on a pipe the test holds.
// The tile it would load does not exist.
class HostAwaitingPassword {
public:
    explicit HostAwaitingPassword(const CoreStart& start) : m_folder("logon-host-core")
    {
        EXPECT_EQ(::pipe2(m_password, O_CLOEXEC), 0);
        const Corvane::testsupport::SeccompFilter limitRefusal = CoreLimitRefusal();
        const Corvane::testsupport::SeccompFilter nonDumpableRefusal = NonDumpableRefusal();
        struct rlimit core {};
        EXPECT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
        core.rlim_cur = core.rlim_max == RLIM_INFINITY ? 1 << 20 : core.rlim_max;
        EXPECT_GT(core.rlim_cur, 1u) << "this environment allows no core at all";
        if (start.inherited == Inherited::HardLimitZero) core = {0, 0};
        const uid_t user = start.unprivileged && ::geteuid() == 0 ? 65534 : ::geteuid();
        // The sanitizers' runtime lowers the limit itself at start, and stops the program when it cannot.
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":disable_coredump=0";
        std::vector<char*> envp;
        for (char** entry = environ; *entry; ++entry)
            if (std::string(*entry).rfind("ASAN_OPTIONS=", 0) != 0) envp.push_back(*entry);
        envp.push_back(asanOptions.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{LOGON_HOST, "--library", "/nonexistent/liblogtile.so", "--expected-password-fd", "3"};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string out = m_folder.File("out"), err = m_folder.File("err");
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only system calls from here on: the test program has threads.
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
            // (dup2 onto itself would keep close-on-exec.)
            if ((m_password[0] == 3 ? ::fcntl(3, F_SETFD, 0) : ::dup2(m_password[0], 3)) < 0) ::_exit(126);
            if (::setrlimit(RLIMIT_CORE, &core) != 0) ::_exit(126);
            if (user != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0))
                ::_exit(126);
            if (start.refused != Refused::Nothing && !limitRefusal.Install()) ::_exit(126);
            if (start.refused == Refused::LimitAndNonDumpable && !nonDumpableRefusal.Install()) ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        EXPECT_GT(m_pid, 0);
    }
    ~HostAwaitingPassword()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : m_password)
            if (fd >= 0) ::close(fd);
    }
    HostAwaitingPassword(const HostAwaitingPassword&) = delete;
    HostAwaitingPassword& operator=(const HostAwaitingPassword&) = delete;

    pid_t Pid() const { return m_pid; }
    bool Running()
    {
        if (!m_ended && ::waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_ended = true;
        return !m_ended;
    }
    void WritePassword(const std::string& line)
    {
        EXPECT_EQ(::write(m_password[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // Bytes written to the password's pipe that nobody has read.
    std::size_t UnreadPasswordBytes() const
    {
        std::size_t count = 0;
        EXPECT_TRUE(Platform::Process::BytesAvailable(m_password[0], &count));
        return count;
    }
    // Closes the test's end of the password's pipe and waits up to `bound` for the end; the exit status, or -1.
    int Finish(std::chrono::milliseconds bound)
    {
        ::close(m_password[1]);
        m_password[1] = -1;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (Running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !Running() && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }
    std::string Out() const { return Corvane::testsupport::ReadFileBytes(m_folder.File("out")); }
    std::string Err() const { return Corvane::testsupport::ReadFileBytes(m_folder.File("err")); }

private:
    Corvane::testsupport::TempFolder m_folder;
    int m_password[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = 0;
};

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

    // The record is out as soon as it is printed, in a file as in a pipe: the release that follows waits for
    // the program to close, which gatekin does only once its result has had its second. Asked to close, the
    // stand-in keeps what logon-host had written by then.
    {
        const Corvane::testsupport::TempFolder watch("logon-host-output");
        const std::string out = watch.File("out"), atClose = watch.File("at-close");
        run = LogonHost(kTestTile + " >'" + out + "'",
                        ReportScript("dave", "pw-4", "ignore-term\nwait-term 20000\ncopy " + out + " " + atClose + "\n"));
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string written = Corvane::testsupport::ReadFileBytes(atClose);
        for (const char* line : {"credentials: changed after", "user: dave\n", "provider: {"})
            EXPECT_TRUE(Has(written, line)) << line << "\n" << written;
        EXPECT_TRUE(Has(Corvane::testsupport::ReadFileBytes(out), "result: logon\n"));
    }

    // A program that never reports (a different eye keeps it retrying) gives no logon.
    run = LogonHost(std::string("--library '") + LOGTILE_TEST_LIBRARY + "' --timeout 300",
                    "write " + Hex("미등록 사용자입니다.\n") + "\nsleep 20000\n");
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "credentials: none within 300 ms")) << run.out;
    EXPECT_TRUE(Has(run.out, "result: no logon")) << run.out;

    run = LogonHost("--library /nonexistent/liblogtile.so", "");
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_TRUE(Has(run.err, "logon-host: refused to load the library: /nonexistent")) << run.err;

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

// The tile is code that runs with the host's rights (root's under sudo): only a regular file that nobody but
// root and the running user can have written, in folders the same, is loaded; whatever else lies at the
// path is refused with one line, never opened (the loader would wait on a FIFO).
TEST(LogonHost, LoadsOnlyALibraryNobodyElseCanHaveWritten)
{
    namespace fs = std::filesystem;
    Corvane::testsupport::TempFolder folder("logon-host-library");
    const fs::path open = folder.Path() / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all, fs::perm_options::replace);  // anyone may write, no sticky bit
    fs::copy_file(LOGTILE_TEST_LIBRARY, open / "liblogtile.so");
    fs::copy_file(LOGTILE_TEST_LIBRARY, folder.Path() / "trusted.so");
    fs::copy_file(LOGTILE_TEST_LIBRARY, folder.Path() / "group-writable.so");
    fs::permissions(folder.Path() / "group-writable.so", fs::perms(0775), fs::perm_options::replace);
    fs::create_symlink(folder.Path() / "trusted.so", open / "link.so");
    ASSERT_EQ(::mkfifo(folder.File("fifo.so").c_str(), 0600), 0);
    fs::create_directory(folder.Path() / "folder.so");

    const struct {
        fs::path library;
        const char* says;
    } rows[] = {
        {open / "liblogtile.so", "writable by group or others"},
        {open / "link.so", "writable by group or others"},
        {folder.Path() / "group-writable.so", "writable by group or others"},
        {folder.Path() / "fifo.so", "not a regular file"},
        {folder.Path() / "folder.so", "not a regular file"},
        {folder.Path() / "missing.so", "No such file or directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.library.string());
        const ToolTest::ToolRun run =
            ToolTest::RunTool(LOGON_HOST, {"--library", row.library.string(), "--timeout", "300"},
                              {"", {}, std::chrono::seconds(20)});
        ASSERT_FALSE(run.timedOut) << "the host waited on what lies at the path";
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_EQ(run.err.rfind("logon-host: refused to load the library: ", 0), 0u) << run.err;
        EXPECT_TRUE(Has(run.err, row.says)) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(Has(run.out, "library: ")) << "it was loaded\n" << run.out;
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

// The expected password, and the credentials once they come, lie unprotected in the host: before it reads
// the one or loads the tile, it leaves no dump of itself to anyone, a crash collector included (which limit 0
// does not stop). Its core file size limit is 1, soft and hard; where it cannot be (a hard limit of 0 it may
// not raise, or a refused change), it makes itself non-dumpable and goes on; where neither can be, it runs
// no further. Where 1 holds it stays dumpable: the tile finds the programs by /proc/PID/exe.
TEST(LogonHost, AllowsNoCoreDumpBeforeItReadsThePasswordOrLoadsTheTile)
{
    const struct {
        const char* what;
        CoreStart start;
        std::optional<std::pair<std::string, std::string>> limits;  // nullopt: left as inherited
        bool nonDumpable;
    } rows[] = {
        {"a limit above 1", {Inherited::LimitAboveOne, true, Refused::Nothing}, std::make_pair("1", "1"), false},
        {"a hard limit of 0 it may not raise", {Inherited::HardLimitZero, true, Refused::Nothing}, std::make_pair("0", "0"),
         true},
        {"every change of the limit refused", {Inherited::LimitAboveOne, true, Refused::Limit}, std::nullopt, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        HostAwaitingPassword host(row.start);
        const auto seen = [&] {
            return (!row.limits || Corvane::testsupport::CoreFileLimits(host.Pid()) == *row.limits) &&
                   Corvane::testsupport::NonDumpable(host.Pid()) == row.nonDumpable;
        };
        // A bound for the start, not a timing: the loop ends as soon as the limits are seen.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (host.Running() && std::chrono::steady_clock::now() < deadline && !seen())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (row.limits) {
            const auto [soft, hard] = Corvane::testsupport::CoreFileLimits(host.Pid());
            EXPECT_EQ(soft, row.limits->first);
            EXPECT_EQ(hard, row.limits->second);
        }
        EXPECT_EQ(Corvane::testsupport::NonDumpable(host.Pid()), row.nonDumpable);
        EXPECT_TRUE(host.Running()) << "it waits for the line: " << host.Err();
        EXPECT_EQ(host.Finish(std::chrono::seconds(10)), 2);
        EXPECT_EQ(host.Err(), "logon-host: --expected-password-fd 3: no line\n");
    }
    {
        SCOPED_TRACE("when neither the limit can be set nor the process made non-dumpable");
        HostAwaitingPassword host({Inherited::LimitAboveOne, false, Refused::LimitAndNonDumpable});
        host.WritePassword("pw-1\n");
        EXPECT_EQ(host.Finish(std::chrono::seconds(10)), 2);
        EXPECT_EQ(host.Err(), "logon-host: refused to run: the core file size limit cannot be set to 1 (Operation not "
                              "permitted) nor the process made non-dumpable: Operation not permitted\n");
        EXPECT_EQ(host.Out(), "");
        EXPECT_EQ(host.UnreadPasswordBytes(), 5u) << "the password was read";
    }
}

// The process that loaded the tile is killed while the real gatekin it started waits: gatekin, which the
// tile would have closed, does not stay behind under another parent, its window (and camera) open.
TEST(LogonHost, TheGatekinOfAKilledHostEndsWithinSeconds)
{
    namespace fs = std::filesystem;
    const fs::path folder = LOGON_CHAIN_FOLDER;
    fs::remove(folder / "iris-brantor.dat");  // nothing registered: gatekin shows why and waits
    const std::string gatekin = (folder / "gatekin").string();
    const Corvane::testsupport::ScopedEnvironmentValue offscreen("QT_QPA_PLATFORM", "offscreen");
    const Corvane::testsupport::ScopedEnvironmentValue camera("IRIS_CAMERA", "sim");
    const auto running = [&] { return Platform::Process::FindProcessesByExecutable(gatekin); };
    ASSERT_TRUE(running().empty()) << "a gatekin of this stage left from an earlier run";

    ToolTest::StartedTool host(LOGON_HOST, {"--library", (folder / "liblogtile.so").string(), "--timeout", "60000"},
                               {"", {}, std::chrono::seconds(30)});
    pid_t started = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (started < 0 && std::chrono::steady_clock::now() < deadline) {
        // One look: a second could find it gone already.
        const std::vector<pid_t> found = running();
        if (!found.empty()) started = found.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(started, 0) << "the tile started no gatekin";
    ASSERT_TRUE(Corvane::testsupport::WaitUntilCatching(started, SIGTERM, std::chrono::seconds(30)))
        << "gatekin's window did not come up";

    const ToolTest::ToolRun killed = host.Finish(SIGKILL);
    EXPECT_EQ(killed.status, -1) << killed.out << killed.err;
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!running().empty() && std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<pid_t> left = running();
    for (const pid_t pid : left) ::kill(pid, SIGKILL);  // not left behind after the test
    EXPECT_TRUE(left.empty()) << "gatekin still runs with nobody to read its report";
}

}  // namespace LogonHostTests
