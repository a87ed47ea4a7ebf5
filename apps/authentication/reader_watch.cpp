#include "apps/authentication/reader_watch.h"

#include <poll.h>
#include <sys/stat.h>

namespace IRIS_App {

bool Is_Pipe(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

bool Reader_Gone(int fd)
{
    // No event asked for: a write end with no reader left reports POLLERR (POLLHUP on some systems) anyway.
    pollfd entry{fd, 0, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLERR | POLLHUP)) != 0;
}

CReaderWatch::CReaderWatch(frmAuth& window, int fd, std::function<void()> close)
    : m_window(window), m_fd(fd), m_close(std::move(close))
{
    if (!Is_Pipe(fd)) return;
    m_timer = std::make_unique<Platform::Forms::Timer>(window, TIMER_NAME);
    m_timer->SetInterval(INTERVAL_MS);
    m_timer->Tick.Add([this] { Tick(); });
    m_timer->Start();
}

CReaderWatch::~CReaderWatch() = default;

void CReaderWatch::Tick()
{
    // The window's own close comes a second later, on this thread.
    if (m_closed || m_window.Closes_By_Itself() || !Reader_Gone(m_fd)) return;
    m_closed = true;
    m_timer->Stop();
    if (m_close) m_close();
}

}  // namespace IRIS_App
