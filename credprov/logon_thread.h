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
    // one count of the credential and one of the library's objects until it ends. False when one
    // runs already, or when the thread cannot start (the flag and the counts are undone then).
    bool StartLogonThread();

    // Ends the logon: the thread stops reading and ends the program it started (close request,
    // bounded wait, then SIGKILL by its id). With `wait`, also waits for the thread and ends a
    // program left running from an earlier logon, so that nothing the tile started outlives this.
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
    // The thread's last step: clears the running flag, then gives back its counts (which may
    // destroy the credential and this object).
    void ThreadEnded();

private:
    BTCredential* const m_credential;
    Platform::CThread m_thread;
    std::atomic<int> m_running{0};
    std::atomic<bool> m_stopRequested{false};
    mutable std::mutex m_lock;  // guards m_program and m_child
    AuthProgramSettings m_program;
    std::shared_ptr<Platform::Process::ChildProcess> m_child;
};

// Body of the logon thread for `logon`: ends a program left from an earlier logon, starts the
// program, polls its pipe (a short poll time-out, then the wait with time-out 0 on the child) and
// parses each read on its own; an accepted report goes to the credential's ReceiveLogon. Ends on a
// report, when the child ends, on a pipe error or when a stop is requested.
void LogonThreadProc(BTInterface* logon);

}  // namespace Logtile
}  // namespace Corvane
