// Camera-side thread, event and lock wrappers (capture listener, camera monitor, frame-record queues).
// A payload waits on its thread's auto-reset event and reads the flag word after each wake
// (kThreadFlagQuit, kThreadFlagPause, kThreadFlagData of thread_flags.h).
#pragma once

#include <cstdint>

#include "engine/threads/sync_core.h"
#include "engine/threads/thread_flags.h"
#include "engine/threads/wrapper_interfaces.h"
#include "platform/os/thread.h"

namespace Corvane {
namespace Vextor3Camera {

// Tag of the camera-side family: its lock, event and payload interfaces are types of their own.
struct CameraSide;
using ICriticalSection = ThreadsDetail::TLockInterface<CameraSide>;
using IEvent = ThreadsDetail::TEventInterface<CameraSide>;
// The work a thread runs; `argument` is the value given to IThread::Start. Returns an exit code.
using IThread_Proc = ThreadsDetail::TThreadProcInterface<CameraSide>;

// A worker thread with its event; CThreadWin below says what each operation does.
class IThread {
public:
    virtual bool Start(IThread_Proc* payload, bool runAtOnce, void* argument, std::uint64_t affinityMask,
                       const char* name) = 0;
    virtual bool Stop(std::uint32_t timeoutMs) = 0;
    virtual bool RequestStop(std::uint32_t timeoutMs) = 0;
    virtual Platform::CThread* GetHandle() = 0;
    virtual IEvent* GetEvent() = 0;
    virtual std::uint32_t GetThreadId() = 0;
    virtual const char* GetName() = 0;
    virtual ~IThread() = default;
};

// A recursive lock; Lock(time-out) as in ThreadsDetail::TCriticalSection.
class CCriticalSectionWin : public ThreadsDetail::TCriticalSection<ICriticalSection> {
};

// An event with a flag word; Create keeps the given name before creating the event.
class CEventWin : public ThreadsDetail::TEvent<IEvent, CCriticalSectionWin, ThreadsDetail::NameKeeping::BeforeCreate> {
};

// One worker thread with its auto-reset event. Not itself thread-safe: one owner starts and stops it.
class CThreadWin : public IThread {
public:
    CThreadWin() = default;
    CThreadWin(const CThreadWin&) = delete;
    CThreadWin& operator=(const CThreadWin&) = delete;
    // Stop(5000). A thread that still runs afterwards is left running (see WasAbandoned).
    ~CThreadWin() override;

    // Starts `payload->Run(argument)` on a new thread named `name`, with the event created anew
    // ("<name>_Event", or "Thread Event" without a name). Unless `runAtOnce`, the pause flag is set
    // and the event signalled first, so the payload's first wait returns at once and finds itself
    // paused. A non-zero `affinityMask` pins the thread. False when a thread is held already, the
    // payload is null, or the thread cannot be created.
    bool Start(IThread_Proc* payload, bool runAtOnce, void* argument, std::uint64_t affinityMask,
               const char* name) override;

    // Stops the thread: RequestStop(timeoutMs); when it ended, releases the thread and the event and
    // returns true. On the thread itself the time-out is 0. When it did not end: with a time-out of
    // 0 returns false, keeping thread and event; otherwise asks once more for 1000 ms and, when the
    // thread still runs, abandons it (traced, detached, WasAbandoned() true), then releases the
    // event and returns true.
    bool Stop(std::uint32_t timeoutMs) override;

    // Sets the quit flag, signals the event and waits up to `timeoutMs` for the thread to end.
    // True when there is no thread or it ended; the thread stays held until Stop.
    bool RequestStop(std::uint32_t timeoutMs) override;

    // The thread field; its IsStarted() tells whether a thread is held.
    Platform::CThread* GetHandle() override { return &m_thread; }
    IEvent* GetEvent() override { return &m_event; }
    std::uint32_t GetThreadId() override { return m_threadId; }
    const char* GetName() override { return m_name; }

    // True once a thread of this wrapper failed to end within its stop time-outs and was left
    // running. Its owner must then keep alive everything that thread may still use (the payload,
    // this wrapper), since nothing can end it.
    bool WasAbandoned() const { return m_abandoned; }

private:
    void ReleaseThread();

    Platform::CThread m_thread;
    std::uint32_t m_threadId = 0;
    char m_name[kWrapperNameSize] = {};
    CEventWin m_event;
    IThread_Proc* m_payload = nullptr;
    bool m_abandoned = false;
};

}  // namespace Vextor3Camera
}  // namespace Corvane
