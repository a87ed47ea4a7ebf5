/*
 * Detects camera loss and sends removal notices while a destroy of the engine can still cancel
 * them. The monitor loop wakes on its event, and once running it checks the connection every
 * period. On a loss it marks itself ending, registers a notice for its session and hands the
 * notice to a detached thread. That thread claims the notice, calls the listener, clears the
 * notice and destroys the session. A destroy withdraws unclaimed notices and waits for claimed
 * ones, all under one process-wide mutex.
 */
#include "engine/api/camera_monitor_thread.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/api/engine_library.h"
#include "platform/os/never_destroyed.h"
#include "platform/os/thread_apartment.h"
#include "platform/os/trace.h"

namespace Corvane {

namespace {

// How long WithdrawRemovalNotices waits for listener calls running on other threads.
constexpr std::uint32_t kRemovalWaitMs = 5000;

// A removal notice on its way: whether its listener call has begun, and on which thread.
struct PendingRemoval {
    std::uint64_t session = 0;
    bool calling = false;
    std::thread::id thread;
};

// The notices on their way, kept for the whole process: removal threads and the engine's closing at exit
// use them.
std::mutex& RemovalLock()
{
    static Platform::NeverDestroyed<std::mutex> lock;
    return *lock;
}

std::condition_variable& RemovalChanged()
{
    static Platform::NeverDestroyed<std::condition_variable> changed;
    return *changed;
}

std::vector<PendingRemoval>& PendingRemovals()
{
    static Platform::NeverDestroyed<std::vector<PendingRemoval>> pending;
    return *pending;
}

// Marks the notice of `session` as calling; false when it was withdrawn meanwhile.
bool BeginRemovalCall(std::uint64_t session)
{
    // The calling thread is recorded so that a destroy called from inside OnDeviceRemoved does not
    // wait on its own call.
    std::lock_guard<std::mutex> guard(RemovalLock());
    for (PendingRemoval& p : PendingRemovals()) {
        if (p.session != session) continue;
        p.calling = true;
        p.thread = std::this_thread::get_id();
        return true;
    }
    return false;
}

void EndRemoval(std::uint64_t session)
{
    std::lock_guard<std::mutex> guard(RemovalLock());
    auto& pending = PendingRemovals();
    // Removes every entry of the session and wakes a withdraw that is waiting for calls to finish.
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [session](const PendingRemoval& p) { return p.session == session; }),
                  pending.end());
    RemovalChanged().notify_all();
}

}  // namespace

void RegisterRemovalNotice(std::uint64_t session)
{
    std::lock_guard<std::mutex> guard(RemovalLock());
    // Registered as not calling, so a withdraw that runs before the removal thread claims it drops
    // it, and the listener is never called.
    PendingRemovals().push_back(PendingRemoval{session, false, {}});
}

void WithdrawRemovalNotices()
{
    std::unique_lock<std::mutex> guard(RemovalLock());
    auto& pending = PendingRemovals();
    pending.erase(std::remove_if(pending.begin(), pending.end(), [](const PendingRemoval& p) { return !p.calling; }),
                  pending.end());
    // After the erase every remaining entry is calling. Only calls on other threads are waited
    // for: waiting on this thread's own call would merely time out.
    const auto othersCalling = [&] {
        for (const PendingRemoval& p : pending)
            if (p.thread != std::this_thread::get_id()) return true;
        return false;
    };
    // The predicate form returns false only when 5000 ms pass with calls still under way; then the
    // destroy proceeds after a trace.
    if (!RemovalChanged().wait_for(guard, std::chrono::milliseconds(kRemovalWaitMs), [&] { return !othersCalling(); }))
        Platform::Trace("Vextor3_Destroy: OnDeviceRemoved did not return within %u ms\n", kRemovalWaitMs);
}

void NotifyDeviceRemoved(RemovalNotice* notice)
{
    if (notice == nullptr) return;
    pthread_setname_np(pthread_self(), "device removal");
    // The session is destroyed even when the notice was withdrawn or has no listener. EndRemoval
    // first releases a waiting withdraw as soon as the listener has returned.
    if (BeginRemovalCall(notice->session) && notice->listener) notice->listener->OnDeviceRemoved(notice->context);
    EndRemoval(notice->session);
    DestroyEngineSession(notice->session);
    delete notice;
}

CIrisCamConnectionMonitorThread::~CIrisCamConnectionMonitorThread() { Stop(); }

bool CIrisCamConnectionMonitorThread::Start(CVextor3Listener* listener, void* context, ICameraConnection* connection,
                                            std::uint64_t session)
{
    std::lock_guard<std::recursive_mutex> guard(m_transition);
    if (connection == nullptr || !CanStart()) return false;
    m_listener = listener;
    m_context = context;
    m_connection = connection;
    m_session = session;
    return StartPaused("camera monitor");
}

std::uint32_t CIrisCamConnectionMonitorThread::Run(void*)
{
    // A negative result counts as failure, and then no uninitialize is done at the end.
    const bool apartment = Platform::InitializeThreadApartment(Platform::ApartmentKind::MultiThreaded) >= 0;
    Vextor3Camera::IEvent* event = m_thread.GetEvent();
    // An infinite timeout means no checks until the first wake that finds the thread running.
    std::uint32_t timeout = kInfiniteTimeout;
    bool wasPaused = false;
    for (;;) {
        const std::int32_t woke = event->Wait(timeout);
        // Any other wait result, such as a failure, ends the loop as a quit would.
        if (woke != kEventSignalled && woke != kEventTimeout) break;
        const std::uint32_t flags = event->TestFlags(kThreadFlagQuit | kThreadFlagPause);
        if (flags & kThreadFlagQuit) break;
        if (flags & kThreadFlagPause) {
            wasPaused = true;
            // While paused the loop only waits, so no connection check runs.
            timeout = kInfiniteTimeout;
            continue;
        }
        // Any wake that finds the thread running starts the periodic checks: the starting pause and the
        // first resume may have merged into this one wake of the auto-reset event.
        if (wasPaused || timeout == kInfiniteTimeout) {
            timeout = m_periodMs;
            wasPaused = false;
        }
        // A null connection is never checked; the thread just keeps waking.
        if (m_connection == nullptr || m_connection->IsConnected()) continue;

        // Marked first: the caller may make the engine ready again from inside OnDeviceRemoved.
        MarkEnding();
        // The removal thread owns and deletes the notice. If that thread cannot start, the notice
        // is cleared and freed here.
        auto* notice = new RemovalNotice{m_listener, m_context, m_session};
        // Registered before the thread exists, so a withdraw can find it even before
        // BeginRemovalCall runs.
        RegisterRemovalNotice(m_session);
        try {
            std::thread(NotifyDeviceRemoved, notice).detach();
        } catch (const std::system_error&) {
            Platform::Trace("camera monitor: cannot start the removal thread\n");
            EndRemoval(notice->session);
            delete notice;
        }
        // After a loss the loop ends; checks resume only when Start runs the thread again.
        break;
    }
    // Reached on every exit, whether quit, wait failure or loss.
    MarkEnding();
    if (apartment) Platform::UninitializeThreadApartment();
    return 0;
}

}  // namespace Corvane
