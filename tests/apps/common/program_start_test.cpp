// The programs' command line before anything starts: which arguments are options, and what each gives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "apps/common/program_start.h"

using IRIS_App::E_Program_Request;
using IRIS_App::Read_Program_Request;

namespace {

// Everything written to the write end, read once it is closed.
struct CapturedOutput {
    // pipe2 with O_CLOEXEC keeps both ends out of any program the test process execs. A failed
    // pipe leaves both ends at -1 and records the failure without stopping the test.
    CapturedOutput() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~CapturedOutput()
    {
        // Only ends still open are closed; Text sets the write end to -1, so it is not closed a
        // second time here.
        for (int fd : ends)
            if (fd >= 0) ::close(fd);
    }
    // Call only after all writing is done. The write end is closed first because read reports end
    // of file only once no write end is open; without this the loop would block.
    std::string Text()
    {
        ::close(ends[1]);
        ends[1] = -1;
        std::string text;
        char buffer[4096];
        // Reads until end of file, or stops at an error and keeps what came before it.
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    int ends[2] = {-1, -1};
};

// The usage text goes to standard output for help, and follows the unknown-option line on standard
// error.
const IRIS_App::S_Program_Usage kProgram = {"prog", "usage: prog [MODE]\n"};

}  // namespace

// As the rows show, help wins over version, and a refused option wins over both. The first unknown
// option is the one named. Integers in a mode's range count as modes even when negative or padded
// with spaces.
TEST(ProgramStart, OptionsAreArgumentsThatBeginWithADashAndAreNoInteger)
{
    const struct {
        std::vector<std::string> args;
        E_Program_Request request;
        const char* refused;
    } rows[] = {
        {{}, E_Program_Request::Run, ""},
        {{"1", "0", "255"}, E_Program_Request::Run, ""},
        {{"-1", "-2147483648", " -3 "}, E_Program_Request::Run, ""},  // integers, not options
        {{"x", "1.5", ""}, E_Program_Request::Run, ""},              // not integers, not options: each counts as 0
        {{"-h"}, E_Program_Request::Help, ""},
        {{"1", "--help"}, E_Program_Request::Help, ""},
        {{"--version", "--help"}, E_Program_Request::Help, ""},
        {{"--version"}, E_Program_Request::Version, ""},
        {{"2", "--version"}, E_Program_Request::Version, ""},
        {{"--help", "--bogus"}, E_Program_Request::Refused, "--bogus"},
        {{"-x", "-y"}, E_Program_Request::Refused, "-x"},
        {{"-"}, E_Program_Request::Refused, "-"},
        {{"--"}, E_Program_Request::Refused, "--"},
        {{"-1x"}, E_Program_Request::Refused, "-1x"},
        {{"-H"}, E_Program_Request::Refused, "-H"},
        {{"-99999999999"}, E_Program_Request::Refused, "-99999999999"},  // beyond the integers a mode can be
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        const IRIS_App::S_Program_Request got = Read_Program_Request(row.args);
        EXPECT_EQ(got.request, row.request);
        EXPECT_EQ(got.refusedOption, row.refused);
    }
}

// The answer is nullopt when the program should go on. Otherwise it is the exit status: 0 for help
// or version, 2 for a refused option. Control characters in a refused option are written as \xHH,
// for example a newline as \x0A.
TEST(ProgramStart, EachRequestIsAnsweredOnItsOutputWithItsStatus)
{
    const struct {
        std::vector<std::string> args;
        std::optional<int> status;
        std::string out, err;
    } rows[] = {
        {{"1"}, std::nullopt, "", ""},
        {{"--help"}, 0, "usage: prog [MODE]\n", ""},
        {{"--version"}, 0, std::string("prog ") + IRIS_VERSION + "\n", ""},
        {{"--nope"}, 2, "", "prog: unknown option \"--nope\"\nusage: prog [MODE]\n"},
        {{"-\n\x1b"}, 2, "", "prog: unknown option \"-\\x0A\\x1B\"\nusage: prog [MODE]\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        CapturedOutput out, err;
        // Each request is answered on the write ends of fresh pipes, so every row's output is read
        // apart from the others.
        EXPECT_EQ(IRIS_App::Answer_Program_Request(row.args, kProgram, out.ends[1], err.ends[1]), row.status);
        EXPECT_EQ(out.Text(), row.out);
        EXPECT_EQ(err.Text(), row.err);
    }
}
