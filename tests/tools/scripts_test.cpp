// The scripts of tools/ answer -h/--help with their usage and refuse an option they do not take, before
// they install, build, test or run anything: each runs with a PATH that holds only stand-ins for the
// commands the scripts call, and a stand-in that is called leaves a mark.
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
// arguments to `called` and fails.
class StandIns {
public:
    StandIns() : m_folder("iris-script-stand-ins")
    {
        const std::string stub = m_folder.Write("stand-in", "#!/bin/sh\necho \"$0 $*\" >>" + Called() + "\nexit 1\n");
        fs::permissions(stub, fs::perms::owner_all);
        fs::create_directory(Bin());
        for (const char* name : {"apt-get", "sudo", "dpkg-query", "cmake", "ctest", "ninja", "nproc", "bash", "sh",
                                 "dirname", "grep", "id", "mktemp", "sed", "cat", "tail", "head", "readlink", "python3"})
            fs::create_symlink(stub, fs::path(Bin()) / name);
    }
    std::string Bin() const { return m_folder.File("bin"); }
    std::string Called() const { return m_folder.File("called"); }
    std::string WhatWasCalled() const { return fs::exists(Called()) ? ToolTest::ReadFileBytes(Called()) : ""; }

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

// Runs `script` by its full name, or with `bareName` by its bare name from tools/ (as `cd tools; bash test.sh`).
ToolRun RunScript(const StandIns& standIns, const Script& script, const std::vector<std::string>& args,
                  bool bareName = false)
{
    std::vector<std::string> command = {"-i", "PATH=" + standIns.Bin(), "HOME=/nonexistent"};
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

TEST(Scripts, AnswerHelpAndRefuseUnknownOptionsBeforeDoingAnything)
{
    const struct {
        std::vector<std::string> args;
        bool help;
    } cases[] = {
        {{"-h"}, true},
        {{"--help"}, true},
        {{"--bogus", "--help"}, true},
        {{"--bogus"}, false},
    };
    for (const Script& script : kScripts) {
        if (script.python && PythonInterpreter().empty()) continue;  // no Python 3 found
        for (const auto& c : cases) {
            for (const bool bareName : {false, true}) {
                SCOPED_TRACE(std::string(bareName ? "cd tools; " : "") + script.file + " " + c.args[0]);
                const StandIns standIns;
                const ToolRun run = RunScript(standIns, script, c.args, bareName);
                EXPECT_EQ(standIns.WhatWasCalled(), "") << "the script ran a command";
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
    }
    // The test command's one option does not hide a help request.
    const StandIns standIns;
    const ToolRun run = RunScript(standIns, kScripts[1], {"--sanitize", "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(standIns.WhatWasCalled(), "");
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

}  // namespace ScriptTests
