// The scripts of tools/ answer -h/--help with their usage and refuse an option they do not take, before
// they install, build, test or run anything: each runs with a PATH that holds only stand-ins for the
// commands the scripts call, and a stand-in that is called leaves a mark. The marks also show the jobs the
// test and run commands ask for; and the offline demo finds the tools in either command's build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/temp_folder.h"
#include "tool_run.h"

namespace ScriptTests {

namespace fs = std::filesystem;
using ToolTest::Lines;
using ToolTest::RunTool;
using ToolTest::ToolRun;

struct Script {
    const char* file;    // under tools/
    const char* usage;   // how its usage begins
    const char* prefix;  // of its error lines
    bool python;
};

const Script kScripts[] = {
    {"run.sh", "usage: tools/run.sh", "run: ", false},
    {"test.sh", "usage: tools/test.sh", "test: ", false},
    {"setup.sh", "usage: tools/setup.sh", "setup: ", false},
    {"demo.sh", "usage: tools/demo.sh", "demo: ", false},
    {"logon-demo.sh", "usage: tools/logon-demo.sh", "logon-demo: ", false},
    {"check-layers", "usage: check-layers", "check-layers: ", true},
};

// A folder of stand-ins for every command the scripts start; each one called appends its name and
// arguments to `called` and ends with `status` (nproc says 7 first).
class StandIns {
public:
    explicit StandIns(int status = 1) : m_folder("iris-script-stand-ins")
    {
        const std::string stub = m_folder.Write("stand-in", "#!/bin/sh\necho \"${0##*/} $*\" >>" + Called() +
                                                                "\n[ \"${0##*/}\" != nproc ] || echo 7\nexit " +
                                                                std::to_string(status) + "\n");
        fs::permissions(stub, fs::perms::owner_all);
        fs::create_directory(Bin());
        for (const char* name : {"apt-get", "sudo", "dpkg-query", "cmake", "ctest", "ninja", "nproc", "bash", "sh",
                                 "dirname", "grep", "id", "mktemp", "sed", "cat", "tail", "head", "readlink", "python3"})
            fs::create_symlink(stub, fs::path(Bin()) / name);
    }
    std::string Bin() const { return m_folder.File("bin"); }
    std::string Called() const { return m_folder.File("called"); }
    // What was called since the last look, one line per command.
    std::string TakeWhatWasCalled() const
    {
        if (!fs::exists(Called())) return "";
        const std::string called = ToolTest::ReadFileBytes(Called());
        fs::remove(Called());
        return called;
    }

private:
    Corvane::testsupport::TempFolder m_folder;
};

// The interpreter itself: the one CMake found may be a wrapper script that needs the PATH the stand-ins hide.
std::string PythonInterpreter()
{
#ifdef IRIS_PYTHON
    const ToolRun run = RunTool(IRIS_PYTHON, {"-c", "import sys; print(sys.executable)"});
    if (run.status == 0 && !run.out.empty()) return run.out.substr(0, run.out.find('\n'));
#endif
    return "";
}

// Runs `script` by its full name, or with `bareName` by its bare name from tools/ (as `cd tools; bash test.sh`),
// with only the stand-ins on PATH and the environment values `env` ("NAME=VALUE").
ToolRun RunScript(const StandIns& standIns, const Script& script, const std::vector<std::string>& args,
                  bool bareName = false, const std::vector<std::string>& env = {})
{
    std::vector<std::string> command = {"-i", "PATH=" + standIns.Bin(), "HOME=/nonexistent"};
    command.insert(command.end(), env.begin(), env.end());
    static const std::string python = PythonInterpreter();
    const std::string interpreter = script.python ? python : "/bin/bash";
    const std::string tools = std::string(IRIS_SOURCE_DIR) + "/tools";
    if (bareName) {
        // cd is the shell's own: no stand-in is called.
        command.insert(command.end(), {"/bin/bash", "-c", "cd \"$0\" && exec \"$@\"", tools, interpreter, script.file});
    } else {
        command.insert(command.end(), {interpreter, tools + "/" + script.file});
    }
    command.insert(command.end(), args.begin(), args.end());
    return RunTool("/usr/bin/env", command, {"", {}, std::chrono::seconds(30)});
}

// Every script by its full name with each case, and once by its bare name, which finds script_arguments.sh
// beside itself.
TEST(Scripts, AnswerHelpAndRefuseUnknownOptionsBeforeDoingAnything)
{
    const struct {
        std::vector<std::string> args;
        bool help;
        bool bareName;
    } cases[] = {
        {{"-h"}, true, false},
        {{"--help"}, true, false},
        {{"--bogus", "--help"}, true, false},
        {{"--bogus"}, false, false},
        {{"--bogus"}, false, true},
    };
    const StandIns standIns;
    for (const Script& script : kScripts) {
        if (script.python && PythonInterpreter().empty()) continue;  // no Python 3 found
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.bareName ? "cd tools; " : "") + script.file + " " + c.args[0]);
            const ToolRun run = RunScript(standIns, script, c.args, c.bareName);
            EXPECT_EQ(standIns.TakeWhatWasCalled(), "") << "the script ran a command";
            if (c.help) {
                EXPECT_EQ(run.status, 0) << run.out << run.err;
                EXPECT_EQ(run.out.rfind(script.usage, 0), 0u) << run.out;
                EXPECT_EQ(run.err, "");
            } else {
                EXPECT_EQ(run.status, 2) << run.out << run.err;
                EXPECT_EQ(run.out, "");
                const std::vector<std::string> lines = Lines(run.err);
                ASSERT_GE(lines.size(), 2u) << run.err;
                EXPECT_EQ(lines[0].rfind(script.prefix, 0), 0u) << lines[0];
                EXPECT_NE(lines[0].find("--bogus"), std::string::npos) << lines[0];
                EXPECT_EQ(lines[1].rfind(script.usage, 0), 0u) << run.err;
            }
        }
    }
    // The test command's one option does not hide a help request.
    const ToolRun run = RunScript(standIns, kScripts[1], {"--sanitize", "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(standIns.TakeWhatWasCalled(), "");
}

// The test and run commands build with CMAKE_BUILD_PARALLEL_LEVEL jobs and test with CTEST_PARALLEL_LEVEL at
// once, each the number of processors when unset; a value that is no whole number is refused before anything
// runs. The run command builds the offline demo's tools too.
TEST(Scripts, TheTestAndRunCommandsTakeTheParallelLevelsOfCMakeAndCTest)
{
    const struct {
        const Script& script;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::vector<std::string> commands;  // each the start of a line of what was called; empty: a refusal
        std::string refusal;
    } cases[] = {
        {kScripts[1], {}, {}, {"cmake --build build -j 7\n", "ctest --test-dir build --output-on-failure -j 7 "}, ""},
        {kScripts[1],
         {"--sanitize"},
         {"CMAKE_BUILD_PARALLEL_LEVEL=2", "CTEST_PARALLEL_LEVEL=3"},
         {"cmake --build build-sanitize -j 2\n", "ctest --test-dir build-sanitize --output-on-failure -j 3 "},
         ""},
        {kScripts[1], {}, {"CMAKE_BUILD_PARALLEL_LEVEL="}, {"cmake --build build -j 7\n"}, ""},
        {kScripts[0], {}, {}, {"cmake --build build-run -j 7 --target logon-demo-stage logon-host make-eye iris-offline\n"}, ""},
        {kScripts[0],
         {},
         {"CMAKE_BUILD_PARALLEL_LEVEL=2"},
         {"cmake --build build-run -j 2 --target logon-demo-stage logon-host make-eye iris-offline\n"},
         ""},
        {kScripts[1], {}, {"CMAKE_BUILD_PARALLEL_LEVEL=two"}, {}, "test: CMAKE_BUILD_PARALLEL_LEVEL must be"},
        {kScripts[1], {}, {"CTEST_PARALLEL_LEVEL=0"}, {}, "test: CTEST_PARALLEL_LEVEL must be"},
        {kScripts[0], {}, {"CMAKE_BUILD_PARALLEL_LEVEL=-2"}, {}, "run: CMAKE_BUILD_PARALLEL_LEVEL must be"},
    };
    const StandIns standIns(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.script.file) + (c.env.empty() ? "" : " with " + c.env[0]));
        const ToolRun run = RunScript(standIns, c.script, c.args, false, c.env);
        const std::string called = standIns.TakeWhatWasCalled();
        if (c.commands.empty()) {
            EXPECT_EQ(run.status, 2) << run.out << run.err;
            EXPECT_EQ(called, "") << "the script ran a command";
            EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
            EXPECT_EQ(run.err.rfind(c.refusal, 0), 0u) << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        for (const std::string& command : c.commands)
            EXPECT_NE(("\n" + called).find("\n" + command), std::string::npos) << command << " in:\n" << called;
    }
}

// The offline demo takes a relative build folder from the folder it is run in, not from the repository.
TEST(Scripts, TheOfflineDemoFindsARelativeBuildFolderFromTheCurrentFolder)
{
    Corvane::testsupport::TempFolder elsewhere("iris-demo-elsewhere");
    fs::create_directory_symlink(IRIS_BUILD_DIR, elsewhere.Path() / "my-build");
    // A second of work, some more under the sanitizers: bounded well below CTest's timeout.
    const ToolRun run = RunTool("/bin/sh", {"-c", "cd \"$0\" && exec /bin/bash \"$1\" my-build", elsewhere.Path().string(),
                                            std::string(IRIS_SOURCE_DIR) + "/tools/demo.sh"},
                                {"", {}, std::chrono::seconds(60)});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("(same eye):  MATCH"), std::string::npos) << run.out;
}

// Without a folder named, the offline demo takes the test command's build/ when it holds both tools, and
// else the run command's build-run/; with neither, one line names both.
TEST(Scripts, TheOfflineDemoTakesTheRunCommandsBuildWhenTheTestCommandsLacksTheTools)
{
    Corvane::testsupport::TempFolder repository("iris-demo-repository");
    const fs::path tools = repository.Path() / "tools";
    fs::create_directories(tools);
    for (const char* script : {"demo.sh", "script_arguments.sh"})
        fs::copy_file(fs::path(IRIS_SOURCE_DIR) / "tools" / script, tools / script);
    // build/ holds one of the two tools only.
    fs::create_directories(repository.Path() / "build/tools");
    fs::create_symlink(MAKE_EYE, repository.Path() / "build/tools/make-eye");
    const fs::path run = repository.Path() / "build-run/tools";
    fs::create_directories(run);
    fs::create_symlink(MAKE_EYE, run / "make-eye");
    fs::create_symlink(IRIS_OFFLINE, run / "iris-offline");

    const ToolRun passed = RunTool("/bin/bash", {(tools / "demo.sh").string()}, {"", {}, std::chrono::seconds(60)});
    EXPECT_FALSE(passed.timedOut);
    EXPECT_EQ(passed.status, 0) << passed.out << passed.err;
    EXPECT_NE(passed.out.find("(same eye):  MATCH"), std::string::npos) << passed.out;

    fs::remove_all(repository.Path() / "build-run");
    const ToolRun refused = RunTool("/bin/bash", {(tools / "demo.sh").string()});
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(Lines(refused.err).size(), 1u) << refused.err;
    const std::string folder = repository.Path().string();
    EXPECT_NE(refused.err.find("neither " + folder + "/build nor " + folder + "/build-run holds"), std::string::npos)
        << refused.err;
}

}  // namespace ScriptTests
