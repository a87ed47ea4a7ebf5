#include "engine/threads/selection_threads.h"

namespace Corvane {

namespace {
constexpr std::uint32_t kDestructorStopMs = 5000;
constexpr std::uint32_t kLastChanceMs = 1000;
constexpr std::size_t kEventNameSize = 128;  // 127 characters of a derived event name
}  // namespace

CThreadWin::~CThreadWin() { Stop(kDestructorStopMs); }

bool CThreadWin::Start(IThread_Proc* payload, void* argument, const char* name)
{
    if (m_thread.IsStarted() || payload == nullptr) return false;
    m_payload = payload;

    char dataName[kEventNameSize] = "Data Event";
    char shutdownName[kEventNameSize] = "Shutdown Event";
    if (name != nullptr && *name != '\0') {
        ThreadsDetail::KeepName(m_name, name);
        ThreadsDetail::KeepName(dataName, m_name, "_Data Event");
        ThreadsDetail::KeepName(shutdownName, m_name, "_Shutdown Event");
    }
    m_dataEvent.Create(dataName, false, false);
    m_shutdownEvent.Create(shutdownName, true, false);

    // The running flag is raised before the thread exists, so a Run that returns at once cannot
    // have its "ended" overwritten. The entry holds its own references to the flag and the
    // shutdown event and never reads the wrapper.
    auto running = std::make_shared<std::atomic<bool>>(true);
    auto shutdown = m_shutdownEvent.Handle();
    IThread_Proc* const runner = m_payload;
    const bool started = m_thread.Start(
        [runner, argument, running, shutdown] {
            runner->Run(argument);
            running->store(false);
            if (shutdown) shutdown->Set();
        },
        m_name);
    if (!started) return false;
    m_running = std::move(running);
    m_threadId = m_thread.Id();
    return true;
}

bool CThreadWin::RequestStop(std::uint32_t timeoutMs)
{
    if (!m_thread.IsStarted()) return true;
    m_dataEvent.SetFlags(kThreadFlagQuit);
    m_dataEvent.Set();
    return m_shutdownEvent.Wait(timeoutMs) == kEventSignalled;
}

bool CThreadWin::Stop(std::uint32_t timeoutMs)
{
    bool ended = RequestStop(timeoutMs);
    if (!ended) ended = m_shutdownEvent.Wait(kLastChanceMs) == kEventSignalled;
    if (m_thread.IsStarted()) {
        // After the shutdown event only the entry's return remains, so the join is immediate.
        if (!ended || !m_thread.Join(kInfiniteTimeout)) {
            m_thread.Abandon("CThreadWin::Stop");
            m_abandoned = true;
        }
    }
    m_threadId = 0;
    m_dataEvent.Close();
    m_shutdownEvent.Close();
    if (m_running) m_running->store(false);
    return ended;
}

bool CThreadWin::IsRunning()
{
    if (!m_thread.IsStarted()) return false;
    return m_running && m_running->load();
}

}  // namespace Corvane
