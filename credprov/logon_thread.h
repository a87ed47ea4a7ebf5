// The logon thread: it starts the authentication program, reads its report from the pipe and hands
// the user id and password to the tile. BTInterface holds the thread's state for one tile.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "credprov/auth_program.h"
#include "platform/os/thread.h"
#include "platform/process/child_process.h"

namespace Corvane {
namespace Logtile {

class BTCredential;

class BTInterface {
public:
    // `credential` owns this object and outlives it.
    explicit BTInterface(BTCredential* credential);
    BTInterface(const BTInterface&) = delete;
    BTInterface& operator=(const BTInterface&) = delete;
    // Joins an ended thread; a thread still running here is the caller itself (it released the
    // last count of the credential) and is left to finish.
    virtual ~BTInterface();

    // Starts LogonThreadProc unless a logon thread runs: sets the running flag, and the thread holds
    // one count of the credential and one of the library's objects until it ends. While a thread
    // winds down after a stop request, the start is kept for it instead: when its logon has ended, the
    // same thread runs a new one (unless the tile has taken a report meanwhile), so the caller never
    // waits. True when a logon was started or kept; false when one runs and was not asked to stop, or
    // when the thread cannot start (the flag and the counts are undone then).
    bool StartLogonThread();

    // Ends the logon: the thread stops reading and ends the program it started (close request,
    // bounded wait, then SIGKILL by its id), and a start kept for it is dropped. With `wait`, also
    // waits for the thread and ends a program left running from an earlier logon, so that nothing
    // the tile started outlives this.
    void Stop(bool wait);

    // The running flag: 1 from StartLogonThread until the thread's end.
    bool IsRunning() const { return m_running.load() != 0; }

    // Where the program is and how long it is given to close (tests point this at a stand-in).
    void SetProgram(AuthProgramSettings program);
    AuthProgramSettings Program() const;

    // The thread's side.
    BTCredential* Credential() const { return m_credential; }
    bool StopRequested() const { return m_stopRequested.load(); }
    // Keeps the started child so that a later Stop can end it and a later start can reap it.
    void KeepChild(std::shared_ptr<Platform::Process::ChildProcess> child);
    std::shared_ptr<Platform::Process::ChildProcess> TakeChild();
    // After each logon: true when a start was kept meanwhile and may run (the stop request is then
    // cleared for it); otherwise clears the running flag, in the same step, and returns false.
    bool TakeKeptStart();
    // The thread's last step, after TakeKeptStart cleared the running flag: gives back its counts
    // (which may destroy the credential and this object).
    void ThreadEnded();

private:
    BTCredential* const m_credential;
    Platform::CThread m_thread;
    // Written under m_stateLock, so that a start is never kept for a thread that is already past
    // its last look; read without it.
    std::mutex m_stateLock;
    std::atomic<int> m_running{0};
    std::atomic<bool> m_stopRequested{false};
    bool m_startKept = false;
    mutable std::mutex m_lock;  // guards m_program and m_child
    AuthProgramSettings m_program;
    std::shared_ptr<Platform::Process::ChildProcess> m_child;
};

// Body of the logon thread for `logon`, one logon after another while starts are kept for it. Each
// logon ends a program left from an earlier one, checks the program and its installation (nothing is
// started, and the trace says why, when they cannot be trusted), starts it, polls its pipe (a short
// poll time-out, then the wait with time-out 0 on the child) and puts its report together across
// reads; the first report the credential's ReceiveLogon accepts ends the logon, a refused one is
// dropped and polling goes on. A logon also ends when the child ends, on a pipe error or when a stop
// is requested.
void LogonThreadProc(BTInterface* logon);

}  // namespace Logtile
}  // namespace Corvane
