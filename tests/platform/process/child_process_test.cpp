#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/pipe_io.h"
#include "platform/process/process_list.h"
#include "platform/process/spawn.h"

using namespace Platform::Process;
namespace fs = std::filesystem;

namespace {

// A private folder holding a copy of the scripted child, its script and what it records.
class ChildFolder {
public:
    ChildFolder()
    {
        char pattern[] = "/tmp/process-test-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        fs::copy_file(SCRIPTED_CHILD, Program());
    }
    ~ChildFolder() { fs::remove_all(m_dir); }

    std::string Program() const { return m_dir + "/child"; }
    void Script(const std::string& text) const { std::ofstream(m_dir + "/script") << text; }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_dir + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Has(const std::string& name) const { return fs::exists(m_dir + "/" + name); }

private:
    std::string m_dir;
};

int OpenDescriptorCount()
{
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count;
}

// Everything the child writes until the pipe has no writer left but ours.
std::string ReadUntilExit(PipedChild& piped)
{
    std::string text;
    char buffer[256];
    for (;;) {
        std::size_t available = 0;
        WaitReadable(piped.readEnd.Get(), 20);
        if (!BytesAvailable(piped.readEnd.Get(), &available)) break;
        if (available == 0) {
            if (piped.child->HasExited()) break;
            continue;
        }
        const long n = ReadSome(piped.readEnd.Get(), buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

TEST(Spawn, ChildGetsOnlyItsOutputPipeAndArguments)
{
    ChildFolder folder;
    folder.Script("write 68656C6C6F0A\nexit 3\n");  // "hello\n"
    // A descriptor without close-on-exec must still not reach the child.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);

    PipedChild piped;
    ASSERT_EQ(StartWithStdoutPipe(folder.Program(), {"1", "0"}, &piped), 0);
    EXPECT_EQ(ReadUntilExit(piped), "hello\n");
    EXPECT_EQ(WEXITSTATUS(piped.child->WaitStatus()), 3);
    ::close(leaky);

    const std::string pid = std::to_string(piped.child->Pid());
    EXPECT_EQ(folder.Read("starts"), pid + " 1 0\n");
    EXPECT_EQ(folder.Read("fds." + pid), "0\n1\n2\n");
    // Our ends are close-on-exec, so no other child inherits them.
    EXPECT_TRUE(::fcntl(piped.readEnd.Get(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(piped.writeEnd.Get(), F_GETFD) & FD_CLOEXEC);
}

TEST(Spawn, MissingProgramFailsWithNothingLeftOpen)
{
    const int before = OpenDescriptorCount();
    PipedChild piped;
    EXPECT_EQ(StartWithStdoutPipe("/nonexistent/gatekin", {}, &piped), ENOENT);
    EXPECT_EQ(piped.child, nullptr);
    EXPECT_FALSE(piped.readEnd);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST(ChildProcess, CloseRequestThenKillForAChildThatIgnoresIt)
{
    ChildFolder folder;
    folder.Script("ignore-term\ntouch ready\nsleep 20000\n");
    PipedChild piped;
    ASSERT_EQ(StartWithStdoutPipe(folder.Program(), {}, &piped), 0);
    for (int i = 0; i < 2500 && !folder.Has("ready"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));

    EXPECT_FALSE(piped.child->HasExited());
    EXPECT_TRUE(piped.child->RequestClose());
    EXPECT_FALSE(piped.child->WaitForExit(100));
    EXPECT_TRUE(folder.Has("ignored." + std::to_string(piped.child->Pid())));
    EXPECT_TRUE(piped.child->Terminate());
    EXPECT_TRUE(piped.child->WaitForExit(2000));
    EXPECT_TRUE(WIFSIGNALED(piped.child->WaitStatus()));
    // Once reaped, its id is no longer ours to signal.
    EXPECT_FALSE(piped.child->RequestClose());
    EXPECT_FALSE(piped.child->Terminate());
}

TEST(ProcessList, FindsOnlyTheCopyAtThePathAndClosesIt)
{
    ChildFolder here, elsewhere;
    here.Script("wait-term 20000\n");
    elsewhere.Script("wait-term 20000\n");
    PipedChild first, second;
    ASSERT_EQ(StartWithStdoutPipe(here.Program(), {}, &first), 0);
    ASSERT_EQ(StartWithStdoutPipe(elsewhere.Program(), {}, &second), 0);
    for (int i = 0; i < 500 && !(here.Has("starts") && elsewhere.Has("starts")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    EXPECT_EQ(FindProcessesByExecutable(here.Program()), std::vector<pid_t>{first.child->Pid()});
    EXPECT_TRUE(FindProcessesByExecutable("/nonexistent/child").empty());
    ASSERT_TRUE(RequestClose(first.child->Pid()));
    EXPECT_TRUE(first.child->WaitForExit(5000));
    EXPECT_TRUE(here.Has("terminated." + std::to_string(first.child->Pid())));
    EXPECT_FALSE(second.child->HasExited());
    EXPECT_TRUE(FindProcessesByExecutable(here.Program()).empty());
    second.child->Terminate();
    EXPECT_TRUE(second.child->WaitForExit(2000));
}
