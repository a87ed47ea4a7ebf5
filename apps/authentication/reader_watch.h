// The reader of the authentication program's report: the logon tile reads standard output through a pipe.
// When the process that holds the pipe's read end is gone (killed, crashed), no report can reach anyone, and
// the program must not keep the camera open under nobody's control: it closes its window as on the close
// request. The tile's logon thread also lets go of the pipe right after a hand-over, while the window shows
// its result for a second: that second is never cut short (frmAuth::Closes_By_Itself).
#pragma once

#include <functional>
#include <memory>

#include "apps/common/frm_auth.h"
#include "platform/forms/timer.h"

namespace IRIS_App {

// True when `fd` is a pipe (or a FIFO).
bool Is_Pipe(int fd);

// True when `fd` is the write end of a pipe whose read ends are all closed. Never waits.
bool Reader_Gone(int fd);

class CReaderWatch {
public:
    static constexpr int INTERVAL_MS = 200;
    static constexpr const char* TIMER_NAME = "readerWatch";

    // When `fd` is a pipe, looks every INTERVAL_MS, on a timer of `window` named TIMER_NAME, whether its
    // reader is gone, and then calls `close` once. While the window shows a result it closes on by itself,
    // `close` waits: the window's own close a second later comes first (and stops the timer). Nothing is
    // watched when `fd` is anything else (a file, a terminal). Window's thread only; the watch must go before
    // the window.
    CReaderWatch(frmAuth& window, int fd, std::function<void()> close);
    ~CReaderWatch();
    CReaderWatch(const CReaderWatch&) = delete;
    CReaderWatch& operator=(const CReaderWatch&) = delete;

    bool Watching() const { return m_timer != nullptr; }

private:
    void Tick();

    frmAuth& m_window;
    int m_fd;
    std::function<void()> m_close;
    std::unique_ptr<Platform::Forms::Timer> m_timer;
    bool m_closed = false;
};

}  // namespace IRIS_App
