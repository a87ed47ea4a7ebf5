// Selection-side thread, event and lock wrappers ("GoodImage" and "CheckDistance" threads, pointer
// queues, value pool). A payload waits on its thread's data event (auto-reset, carrying the flags);
// a manual-reset shutdown event tells that the payload's Run has returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/threads/sync_core.h"
#include "engine/threads/thread_flags.h"
#include "engine/threads/wrapper_interfaces.h"
#include "platform/os/thread.h"

namespace Corvane {

// Tag of the selection-side family: its lock, event and payload interfaces are types of their own.
struct SelectionSide;
using ICriticalSection = ThreadsDetail::TLockInterface<SelectionSide>;
using IEvent = ThreadsDetail::TEventInterface<SelectionSide>;
// The work a thread runs; `argument` is the value given to IThread::Start. Returns an exit code.
using IThread_Proc = ThreadsDetail::TThreadProcInterface<SelectionSide>;

// A worker thread with its event; CThreadWin below says what each operation does.
class IThread {
public:
    virtual bool Start(IThread_Proc* payload, void* argument, const char* name) = 0;
    virtual bool Stop(std::uint32_t timeoutMs) = 0;
    virtual bool RequestStop(std::uint32_t timeoutMs) = 0;
    virtual bool IsRunning() = 0;
    virtual Platform::CThread* GetHandle() = 0;
    virtual IEvent* GetEvent() = 0;
    virtual const char* GetName() = 0;
    virtual ~IThread() = default;
};

// A recursive lock; Lock(time-out) as in ThreadsDetail::TCriticalSection.
class CCriticalSectionWin : public ThreadsDetail::TCriticalSection<ICriticalSection> {
};

// An event with a flag word; Create keeps a non-empty name only after a successful creation.
class CEventWin : public ThreadsDetail::TEvent<IEvent, CCriticalSectionWin, ThreadsDetail::NameKeeping::AfterSuccess> {
};

// One worker thread with its data and shutdown events. It always starts running.
// Not itself thread-safe: one owner starts and stops it.
class CThreadWin : public IThread {
public:
    CThreadWin() = default;
    CThreadWin(const CThreadWin&) = delete;
    CThreadWin& operator=(const CThreadWin&) = delete;
    // Stop(5000). A thread that still runs afterwards is left running (see WasAbandoned).
    ~CThreadWin() override;

    // Creates both events anew ("<name>_Data Event" and "<name>_Shutdown Event", or "Data Event"
    // and "Shutdown Event" without a name) and starts `payload->Run(argument)` on a new thread.
    // False when a thread is held already, the payload is null, or the thread cannot be created.
    bool Start(IThread_Proc* payload, void* argument, const char* name) override;

    // RequestStop(timeoutMs); when the thread still runs, waits 1000 ms more for the shutdown event;
    // when it still runs, abandons it (traced, detached, WasAbandoned() true). Then releases the
    // thread and both events. Returns true when the thread ended in time or there was none.
    bool Stop(std::uint32_t timeoutMs) override;

    // Sets the quit flag on the data event, signals it, and waits up to `timeoutMs` for the
    // shutdown event. True when there is no thread or the payload's Run has returned.
    bool RequestStop(std::uint32_t timeoutMs) override;

    // True from a successful Start until the payload's Run returns or the thread is stopped.
    bool IsRunning() override;

    Platform::CThread* GetHandle() override { return &m_thread; }
    // The data event, which the payload waits on and which carries the flags.
    IEvent* GetEvent() override { return &m_dataEvent; }
    const char* GetName() override { return m_name; }
    std::uint32_t GetThreadId() const { return m_threadId; }

    // True once a thread of this wrapper failed to end within its stop time-outs and was left
    // running. Its owner must then keep alive everything that thread may still use.
    bool WasAbandoned() const { return m_abandoned; }

private:
    Platform::CThread m_thread;
    std::uint32_t m_threadId = 0;
    // Shared with the thread entry, which clears it after Run even when the wrapper is gone.
    std::shared_ptr<std::atomic<bool>> m_running;
    char m_name[kWrapperNameSize] = {};
    CEventWin m_dataEvent;
    CEventWin m_shutdownEvent;
    IThread_Proc* m_payload = nullptr;
    bool m_abandoned = false;
};

}  // namespace Corvane
