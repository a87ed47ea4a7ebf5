// Ending other copies of a program: the same executable file only, never one of the same name elsewhere.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "apps/authentication/other_copies.h"
#include "platform/process/spawn.h"
#include "testsupport/temp_folder.h"

namespace fs = std::filesystem;
using Platform::Process::PipedChild;

TEST(OtherCopies, OnlyProcessesRunningTheSameFileAreEnded)
{
    Corvane::testsupport::TempFolder folder;
    fs::create_directories(folder.Path() / "a");
    fs::create_directories(folder.Path() / "b");
    const std::string same = (folder.Path() / "a" / "sleeper").string();
    const std::string other = (folder.Path() / "b" / "sleeper").string();
    fs::copy_file("/bin/sleep", same);
    fs::copy_file("/bin/sleep", other);

    PipedChild copies[2], elsewhere;
    for (PipedChild& c : copies) ASSERT_EQ(Platform::Process::StartWithStdoutPipe(same, {"30"}, &c), 0);
    ASSERT_EQ(Platform::Process::StartWithStdoutPipe(other, {"30"}, &elsewhere), 0);
    // Wait until each child runs the copied file (not the program that started it).
    for (int i = 0; i < 500; ++i) {
        if (fs::read_symlink("/proc/" + std::to_string(elsewhere.child->Pid()) + "/exe") == other &&
            fs::read_symlink("/proc/" + std::to_string(copies[1].child->Pid()) + "/exe") == same)
            break;
        usleep(10000);
    }

    // Ending from the point of view of copies[0]: the other copy of the same file goes, itself stays.
    EXPECT_EQ(IRIS_App::End_Copies_Of(same, copies[0].child->Pid(), std::chrono::milliseconds(5000)), 1);
    ASSERT_TRUE(copies[1].child->WaitForExit(5000));
    EXPECT_TRUE(WIFSIGNALED(copies[1].child->WaitStatus()));
    EXPECT_FALSE(copies[0].child->HasExited());
    EXPECT_FALSE(elsewhere.child->HasExited()) << "same name, another file";

    for (PipedChild* c : {&copies[0], &elsewhere}) {
        c->child->Terminate();
        c->child->WaitForExit(5000);
    }
    EXPECT_EQ(IRIS_App::End_Copies_Of(same, 0, std::chrono::milliseconds(100)), 0) << "nothing left to end";
}
