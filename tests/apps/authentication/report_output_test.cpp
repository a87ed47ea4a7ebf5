// The report on standard output: one write per line, whole in one read; withheld from a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "apps/authentication/report_output.h"
#include "apps/common/auth_texts.h"

using IRIS_App::CReportOutput;

namespace {

// Both ends are nonblocking, so ReadOnce returns at once with whatever is there instead of
// blocking; the checks that expect an empty string depend on this.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe()
    {
        for (int fd : ends)
            if (fd >= 0) ::close(fd);
    }
    // Makes exactly one read call, so matching its result against a whole line shows that the line
    // arrived in one write. It gives an empty string when nothing was written or the read failed.
    std::string ReadOnce() const
    {
        char buffer[8192];
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    int ends[2] = {-1, -1};
};

// A terminal of our own: the controlling side of a pseudo-terminal pair and its other end.
struct Terminal {
    // O_NOCTTY keeps this pseudo-terminal from becoming the test process's controlling terminal.
    // The isatty check confirms that the report output really sees a terminal on the slave end.
    Terminal()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master, 0);
        EXPECT_EQ(::grantpt(master), 0);
        EXPECT_EQ(::unlockpt(master), 0);
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(slave, 0);
        EXPECT_EQ(::isatty(slave), 1);
    }
    ~Terminal()
    {
        ::close(slave);
        ::close(master);
    }
    int master = -1, slave = -1;
};

// A report line carrying credentials, including non-ASCII bytes. The tests search the output for
// "alice" to tell whether those credentials escaped.
const std::string kReport = std::string("@*i69d64?{<(alice)>}?i69d64*@@*p70w77?{<(비밀 pw)>}?p70w77*@");

}  // namespace

TEST(ReportOutput, EachLineComesWholeInOneRead)
{
    Pipe out, notices;
    CReportOutput report(out.ends[1], notices.ends[1]);
    EXPECT_FALSE(report.ToTerminal());
    report.Write(kReport);
    EXPECT_EQ(out.ReadOnce(), kReport + "\n");
    // A 1296-character line still has to arrive in a single read, not split across several.
    const std::string hex(1296, 'A');  // an enrolment report
    report.Write(hex);
    EXPECT_EQ(out.ReadOnce(), hex + "\n");
    EXPECT_EQ(notices.ReadOnce(), "");
}

TEST(ReportOutput, CredentialsAreWithheldFromATerminal)
{
    Terminal terminal;
    Pipe notices;
    CReportOutput report(terminal.slave, notices.ends[1]);
    EXPECT_TRUE(report.ToTerminal());
    report.Write(kReport);
    // The notice only says that the report was withheld. It never repeats the id it held back.
    const std::string notice = notices.ReadOnce();
    EXPECT_NE(notice.find("withheld"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("alice"), std::string::npos);
    // The camera error line carries nothing secret and still reaches the terminal.
    report.Write(IRIS_App::AuthText::kConnectVextorLine);
    char buffer[4096];
    // The terminal's controlling side is made nonblocking, so that if nothing reached it the read
    // below fails instead of hanging the test.
    const int flags = ::fcntl(terminal.master, F_GETFL);
    ::fcntl(terminal.master, F_SETFL, flags | O_NONBLOCK);
    const ssize_t n = ::read(terminal.master, buffer, sizeof buffer);
    const std::string shown = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    EXPECT_EQ(shown.find("alice"), std::string::npos);
    EXPECT_NE(shown.find(IRIS_App::AuthText::kConnectVextorLine), std::string::npos) << shown;
}

TEST(ReportOutput, AReaderThatWentAwayIsANoticeNotTheEnd)
{
    ::signal(SIGPIPE, SIG_IGN);
    Pipe out, notices;
    ::close(out.ends[0]);
    out.ends[0] = -1;
    CReportOutput report(out.ends[1], notices.ends[1]);
    report.Write(kReport);
    EXPECT_NE(notices.ReadOnce().find("could not be written"), std::string::npos);
}

// A person testing an eye from a shell hears who matched, on the notices, but never the password; the
// logon tile's pipe gets no such line.
TEST(ReportOutput, OnATerminalEachComparisonGivesOneVerdictLine)
{
    Terminal terminal;
    Pipe notices;
    CReportOutput report(terminal.slave, notices.ends[1]);
    report.Verdict(std::string("alice"));
    EXPECT_EQ(notices.ReadOnce(), "gatekin: verdict: the eye matched the registration \"alice\"\n");
    report.Verdict(std::nullopt);
    EXPECT_EQ(notices.ReadOnce(), "gatekin: verdict: no registration matched the eye\n");
    // The escape byte comes out as '?', while the multibyte Korean text passes through unchanged.
    report.Verdict(std::string("bo\x1b[2Jb 한글"));
    EXPECT_EQ(notices.ReadOnce(), "gatekin: verdict: the eye matched the registration \"bo?[2Jb 한글\"\n")
        << "no control character from the registration file reaches the terminal";

    // On a pipe, Verdict writes nothing at all, neither to the notices nor to the output.
    Pipe out, pipeNotices;
    CReportOutput piped(out.ends[1], pipeNotices.ends[1]);
    piped.Verdict(std::string("alice"));
    piped.Verdict(std::nullopt);
    EXPECT_EQ(pipeNotices.ReadOnce(), "");
    EXPECT_EQ(out.ReadOnce(), "");
}
