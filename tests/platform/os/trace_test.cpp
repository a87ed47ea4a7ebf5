#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/trace.h"
#include "testsupport/temp_folder.h"

TEST(Trace, CapturedLinesKeepTheDriverFormat)
{
    std::vector<std::string> lines;
    Platform::SetTraceSink([&](const std::string& s) { lines.push_back(s); });
    Platform::TraceValue("SetLed", 42, "ok");
    Platform::Trace("%d-%s", 7, "x");
    Platform::SetTraceSink({});
    Platform::Trace("not captured");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "SetLed{42} = ok\n");
    EXPECT_EQ(lines[1], "7-x");
}

// The trace file a development setting names: only a file of this user's (or a new one) is appended to.
TEST(Trace, TheTraceFileIsOnlyAFileOfOurOwnThatNobodyElseMayWrite)
{
    Corvane::testsupport::TempFolder folder("trace-file");
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string shared = folder.Write("shared", "");
    ASSERT_EQ(::chmod(shared.c_str(), 0666), 0);
    const std::string target = folder.Write("target", "kept\n");
    const std::string link = folder.File("link");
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
        if (row.reason[0] == '\0') {
            ASSERT_GE(fd, 0) << problem;
            ASSERT_EQ(::write(fd, "line\n", 5), 5);
            ::close(fd);
            struct stat status {};
            ASSERT_EQ(::stat(row.path.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, 0600u);
            continue;
        }
        EXPECT_EQ(fd, -1);
        EXPECT_NE(problem.find(row.reason), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), problem.size() - 1) << "one line";
    }
    std::ostringstream kept;
    kept << std::ifstream(target).rdbuf();
    EXPECT_EQ(kept.str(), "kept\n") << "nothing written through the link";
}
