// The watch on the reader of the authentication program's report, on the authentication window over a fake
// engine: the window closes once nobody reads its pipe, but a result it closes on by itself keeps its second
// first.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "apps/authentication/reader_watch.h"
#include "platform/forms/form_driver.h"
#include "tests/apps/common/auth_window_support.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace ReaderWatchTests {

using namespace AuthTest;
using IRIS_App::CReaderWatch;
using IRIS_App::Is_Pipe;
using IRIS_App::Reader_Gone;

namespace {

const ByteArray kMatch(7536, 0x4D);

// Both ends of a pipe, closed when it goes.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~Pipe()
    {
        CloseReader();
        if (ends[1] >= 0) ::close(ends[1]);
    }
    void CloseReader()
    {
        if (ends[0] >= 0) ::close(ends[0]);
        ends[0] = -1;
    }
    int Writer() const { return ends[1]; }
    int ends[2] = {-1, -1};
};

class ReaderWatch : public AuthWindowTest {
protected:
    // The watch as the program sets it up: its close request closes the window.
    std::unique_ptr<CReaderWatch> Watch(int fd)
    {
        return std::make_unique<CReaderWatch>(*m_window, fd, [this] {
            ++m_closeRequests;
            m_window->Close();
        });
    }
    void WatchTick() { Platform::Forms::FindTimer(*m_window, CReaderWatch::TIMER_NAME)->FireTick(); }

    int m_closeRequests = 0;
};

}  // namespace

TEST(ReaderGone, OnlyAPipeWithoutReaderIsGone)
{
    Pipe open, closed;
    closed.CloseReader();
    Corvane::testsupport::TempFolder folder("reader-watch");
    const int file = ::open(folder.Write("report", "").c_str(), O_WRONLY | O_CLOEXEC);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const struct {
        const char* what;
        int fd;
        bool pipe, gone;
    } rows[] = {
        {"a pipe that is read", open.Writer(), true, false},
        {"a pipe whose reader closed it", closed.Writer(), true, true},
        {"a file", file, false, false},
        {"/dev/null", null, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Is_Pipe(row.fd), row.pipe);
        EXPECT_EQ(Reader_Gone(row.fd), row.gone);
    }
    ::close(file);
    ::close(null);
}

TEST_F(ReaderWatch, TheWindowClosesOnceItsReaderIsGone)
{
    WriteRegistrations({Registration("alice", "pw-a", 1)});
    Pipe report;
    frmAuth& window = Open({"1", "0"});
    const auto watch = Watch(report.Writer());
    ASSERT_TRUE(watch->Watching());
    EXPECT_EQ(Platform::Forms::FindTimer(window, CReaderWatch::TIMER_NAME)->Interval(), CReaderWatch::INTERVAL_MS);

    WatchTick();
    EXPECT_EQ(m_closeRequests, 0) << "it is read";
    report.CloseReader();
    WatchTick();
    EXPECT_EQ(m_closeRequests, 1);
    EXPECT_TRUE(window.IsClosed());
    EXPECT_TRUE(m_waits.empty()) << "no result was on screen";
    EXPECT_TRUE(m_reports.empty());
}

// The tile lets go of the pipe as soon as it has the report, while the window shows it for a second.
TEST_F(ReaderWatch, AResultTheWindowClosesOnKeepsItsSecond)
{
    const struct {
        const char* what;
        std::uint8_t matching;  // the registration whose ticket matches; 0: none
        bool waits;
    } rows[] = {
        {"a match, reported: the window closes by itself a second later", 1, true},
        {"no match: closed at once, before the window would open the camera again", 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        WriteRegistrations({Registration("alice", "pw-a", 1)});
        m_fake.SetCompare([&row](const Corvane::testsupport::FakeCompareCall& call, double* score) {
            if (row.matching == 0 || call.ticket.at(0) != row.matching) return static_cast<int>(VEXTOR3_E_NO_MATCH);
            *score = 0.1;
            return static_cast<int>(VEXTOR3_OK);
        });
        Pipe report;
        frmAuth& window = Open({"1", "0"});
        auto watch = Watch(report.Writer());
        ASSERT_TRUE(m_fake.DeliverMatch(kMatch));
        Handle();
        ASSERT_TRUE(window.Reported());
        report.CloseReader();

        WatchTick();
        EXPECT_EQ(m_closeRequests, row.waits ? 0 : 1);
        EXPECT_EQ(window.IsClosed(), !row.waits) << "the result's second is not cut short";
        if (row.waits) {
            Tick();
            EXPECT_EQ(m_waits, std::vector<std::uint32_t>{1000});
            EXPECT_TRUE(window.IsClosed()) << "by itself";
            EXPECT_EQ(m_closeRequests, 0);
        } else {
            EXPECT_TRUE(m_waits.empty());
        }

        watch.reset();
        m_window.reset();
        m_waits.clear();
        m_reports.clear();
        m_closeRequests = 0;
    }
}

TEST_F(ReaderWatch, NothingButAPipeIsWatched)
{
    Corvane::testsupport::TempFolder folder("reader-watch");
    const int file = ::open(folder.Write("report", "").c_str(), O_WRONLY | O_CLOEXEC);
    Open({"1", "0"});
    const auto watch = Watch(file);
    EXPECT_FALSE(watch->Watching());
    EXPECT_EQ(Platform::Forms::FindTimer(*m_window, CReaderWatch::TIMER_NAME), nullptr);
    ::close(file);
}

}  // namespace ReaderWatchTests
