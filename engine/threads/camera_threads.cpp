#include "engine/threads/camera_threads.h"

namespace Corvane {
namespace Vextor3Camera {

namespace {
constexpr std::uint32_t kDestructorStopMs = 5000;
constexpr std::uint32_t kLastChanceMs = 1000;
}  // namespace

CThreadWin::~CThreadWin()
{
    Stop(kDestructorStopMs);
    // A thread still held here (a stop on the thread itself) is left running by m_thread.
}

bool CThreadWin::Start(IThread_Proc* payload, bool runAtOnce, void* argument, std::uint64_t affinityMask,
                       const char* name)
{
    if (m_thread.IsStarted() || payload == nullptr) return false;
    m_payload = payload;

    char eventName[kWrapperNameSize] = "Thread Event";
    const bool named = name != nullptr && *name != '\0';
    if (named) {
        ThreadsDetail::KeepName(m_name, name);
        ThreadsDetail::KeepName(eventName, m_name, "_Event");
    }
    m_event.Create(eventName, false, false);
    if (!runAtOnce) {
        m_event.SetFlags(kThreadFlagPause);
        m_event.Set();
    }

    // The entry copies what it needs so that it never reads the wrapper.
    IThread_Proc* const runner = m_payload;
    if (!m_thread.Start([runner, argument] { runner->Run(argument); }, named ? m_name : ""))
        return false;
    m_threadId = m_thread.Id();
    if (affinityMask != 0) m_thread.SetAffinity(affinityMask);
    return m_thread.IsStarted();
}

bool CThreadWin::RequestStop(std::uint32_t timeoutMs)
{
    if (!m_thread.IsStarted()) return true;
    m_event.SetFlags(kThreadFlagQuit);
    m_event.Set();
    return m_thread.WaitForEnd(timeoutMs);
}

bool CThreadWin::Stop(std::uint32_t timeoutMs)
{
    if (m_thread.IsCurrent()) timeoutMs = 0;  // a thread cannot wait for itself
    if (RequestStop(timeoutMs)) {
        ReleaseThread();
        return true;
    }
    if (timeoutMs == 0) return false;
    if (!RequestStop(kLastChanceMs)) {
        m_thread.Abandon("Vextor3Camera::CThreadWin::Stop");
        m_abandoned = true;
    }
    ReleaseThread();
    return true;
}

void CThreadWin::ReleaseThread()
{
    if (m_thread.IsStarted()) m_thread.Join(kInfiniteTimeout);  // has ended: returns at once
    m_threadId = 0;
    m_event.Close();
}

}  // namespace Vextor3Camera
}  // namespace Corvane
