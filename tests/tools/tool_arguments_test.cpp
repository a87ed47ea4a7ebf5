// Every tool answers -h/--help and --version, and refuses an argument that looks like an option it does not
// take with one line and its usage, exit 2, before it starts anything: the toolkit's platform and the
// camera named here do not exist, so a tool that started either would say so or fail otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tool_run.h"

using ToolTest::Lines;
using ToolTest::RunTool;
using ToolTest::ToolRun;

namespace {

struct Tool {
    const char* name;
    const char* program;
};

const Tool kTools[] = {
    {"tarsel-capture", TARSEL_CAPTURE}, {"iris-offline", IRIS_OFFLINE},
    {"make-eye", MAKE_EYE},             {"eye-survey", EYE_SURVEY},
    {"registration-driver", REGISTRATION_DRIVER},
};

}  // namespace

TEST(ToolArguments, HelpVersionAndUnknownOptionsAreAnsweredBeforeAnythingStarts)
{
    ::setenv("QT_QPA_PLATFORM", "no-such-platform", 1);
    ::setenv("IRIS_CAMERA", "no-such-camera", 1);
    enum Answer { kHelp, kVersion, kRefused };
    const struct {
        std::vector<std::string> args;
        Answer answer;
        std::string refusal;  // what the one line names after "TOOL: "
    } cases[] = {
        {{"-h"}, kHelp, ""},
        {{"--help"}, kHelp, ""},
        {{"--bogus", "--help"}, kHelp, ""},
        {{"--version"}, kVersion, ""},
        {{"--bogus"}, kRefused, "unknown option --bogus"},
        {{"-x"}, kRefused, "unknown option -x"},
        {{"-"}, kRefused, "unknown option -"},
        {{"-7"}, kRefused, "unknown option -7"},
        {{"--help=1"}, kRefused, "unknown option --help=1"},
    };
    for (const Tool& tool : kTools)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(tool.name) + " " + c.args[0]);
            const ToolRun run = RunTool(tool.program, c.args, {"password\n", {}, std::chrono::seconds(60)});
            const std::string usage = "usage: " + std::string(tool.name);
            switch (c.answer) {
            case kHelp:
                EXPECT_EQ(run.status, 0);
                EXPECT_EQ(run.out.rfind(usage, 0), 0u) << run.out;
                EXPECT_EQ(run.err, "");
                break;
            case kVersion:
                EXPECT_EQ(run.status, 0);
                EXPECT_TRUE(std::regex_match(run.out, std::regex(std::string(tool.name) + " [0-9]+\\.[0-9]+\\.[0-9]+\n")))
                    << run.out;
                EXPECT_EQ(run.err, "");
                break;
            case kRefused: {
                EXPECT_EQ(run.status, 2);
                EXPECT_EQ(run.out, "");
                const std::vector<std::string> lines = Lines(run.err);
                ASSERT_GE(lines.size(), 2u) << run.err;
                EXPECT_EQ(lines[0], std::string(tool.name) + ": " + c.refusal);
                EXPECT_EQ(lines[1].rfind(usage, 0), 0u) << run.err;
                for (std::size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("       ", 0), 0u) << lines[i];
                break;
            }
            }
        }
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("IRIS_CAMERA");
}
