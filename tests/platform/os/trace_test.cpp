/*
 * Tests the trace output in three ways. Lines can be captured through a replaceable sink.
 * OpenTraceFile takes a path and either returns a descriptor or -1 with a one-line reason.
 * IRIS_TRACE_FILE is honoured only where development settings allow it, which is checked by
 * running a copy of the separate trace-writer program from temporary folders. Each row or loop
 * pass builds its own files, so the cases do not share state.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/setting_text.h"
#include "platform/os/trace.h"
#include "testsupport/development_settings_file.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scoped_environment_value.h"
#include "testsupport/temp_folder.h"
#include "tests/tools/tool_run.h"

TEST(Trace, CapturedLinesKeepTheDriverFormat)
{
    std::vector<std::string> lines;
    // Until the sink is cleared, trace lines go to the lambda instead of the default output; the
    // Trace call after the reset must not reach the vector.
    Platform::SetTraceSink([&](const std::string& s) { lines.push_back(s); });
    Platform::TraceValue("SetLed", 42, "ok");
    Platform::Trace("%d-%s", 7, "x");
    Platform::SetTraceSink({});
    Platform::Trace("not captured");
    ASSERT_EQ(lines.size(), 2u);
    // TraceValue adds the trailing newline itself; Trace formats printf-style and adds nothing.
    EXPECT_EQ(lines[0], "SetLed{42} = ok\n");
    EXPECT_EQ(lines[1], "7-x");
}

// The trace file a development setting names: only a file of this user's (or a new one) is appended to.
TEST(Trace, TheTraceFileIsOnlyAFileOfOurOwnThatNobodyElseMayWrite)
{
    Corvane::testsupport::TempFolder folder("trace-file");
    const std::string fifo = folder.File("fifo");
    // The FIFO belongs to this user with mode 0600, so only its file type can get it refused.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string shared = folder.Write("shared", "");
    // chmod runs after the file is created, so the umask cannot strip the group and other write
    // bits.
    ASSERT_EQ(::chmod(shared.c_str(), 0666), 0);
    const std::string target = folder.Write("target", "kept\n");
    const std::string link = folder.File("link");
    // The link points at a regular file of our own; the expected reason is the standard message
    // for ELOOP.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const struct {
        std::string path;
        const char* reason;  // empty: opened
    } rows[] = {
        {folder.File("new"), ""},
        {fifo, "not a regular file"},  // must not block
        {shared, "writable by group or others"},
        {link, "Too many levels of symbolic links"},
        {folder.File("missing/trace"), "No such file or directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        std::string problem;
        const int fd = Platform::OpenTraceFile(row.path, problem);
        // An empty reason marks the one row expected to open.
        if (row.reason[0] == '\0') {
            ASSERT_GE(fd, 0) << problem;
            ASSERT_EQ(::write(fd, "line\n", 5), 5);
            ::close(fd);
            struct stat status {};
            ASSERT_EQ(::stat(row.path.c_str(), &status), 0);
            // A newly created trace file must end up with owner read and write permission only.
            EXPECT_EQ(status.st_mode & 0777, 0600u);
            continue;
        }
        EXPECT_EQ(fd, -1);
        EXPECT_NE(problem.find(row.reason), std::string::npos) << problem;
        // The reason must be a single line that ends in its only newline.
        EXPECT_EQ(problem.find('\n'), problem.size() - 1) << "one line";
    }
    std::ostringstream kept;
    // The target's content is unchanged, which shows that the refused link let no write through.
    kept << std::ifstream(target).rdbuf();
    EXPECT_EQ(kept.str(), "kept\n") << "nothing written through the link";
}

// IRIS_TRACE_FILE makes a program write a file where the environment says: honoured only beside a
// development.cfg (a build or test tree), never in an installation, where the value is named and refused.
TEST(Trace, TheTraceFileIsHonouredOnlyWhereDevelopmentSettingsAllowIt)
{
    namespace fs = std::filesystem;
    for (const bool development : {true, false}) {
        SCOPED_TRACE(development ? "with development.cfg" : "without development.cfg");
        Corvane::testsupport::TempFolder folder("trace-program");
        const std::string program = folder.File("trace-writer");
        // The copy is what runs, so only its own folder decides whether development.cfg is
        // present.
        fs::copy_file(TRACE_WRITER, program);
        if (development) Corvane::testsupport::AllowDevelopmentEnvironmentIn(folder.Path());
        const std::string file = folder.File("trace.txt");
        Corvane::testsupport::ScopedEnvironmentValue named("IRIS_TRACE_FILE", file.c_str());
        // Passing nullptr unsets IRIS_TRACE for this pass, so only IRIS_TRACE_FILE is in play.
        Corvane::testsupport::ScopedEnvironmentValue off("IRIS_TRACE", nullptr);
        const ToolTest::ToolRun run = ToolTest::RunTool(program, {}, {"", {}, std::chrono::seconds(30)});
        EXPECT_EQ(run.status, 0);
        if (development) {
            // With development.cfg present, the line goes only to the file and stderr stays empty.
            EXPECT_EQ(Corvane::testsupport::ReadFileBytes(file), "trace-writer: a line\n");
            EXPECT_EQ(run.err, "");
            continue;
        }
        // symlink_status also counts a dangling link, so no entry of any kind may appear at that
        // name.
        EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << "written without development.cfg";
        // The refusal goes to stderr, quotes the value through ShownValue, gives the reason, and
        // still exits with 0.
        EXPECT_EQ(run.err, "trace: IRIS_TRACE_FILE \"" + Platform::ShownValue(file) +
                               "\" not used (honoured only where development.cfg allows it: development.cfg: missing); "
                               "no trace file\n");
    }
}
