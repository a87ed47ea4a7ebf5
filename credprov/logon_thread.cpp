#include "credprov/logon_thread.h"

#include <cstring>
#include <string_view>

#include "credprov/credential.h"
#include "credprov/object_counter.h"
#include "credprov/report_assembly.h"
#include "credprov/secret_wipe.h"
#include "credprov/tile_trace.h"
#include "platform/os/event.h"
#include "platform/process/pipe_io.h"

namespace Corvane {
namespace Logtile {

namespace {

constexpr std::size_t kReadBufferBytes = 4096;
// The pipe is polled with this time-out, so the end of the child is seen within it.
constexpr int kPollMs = 50;

// Hands the first report in `report` that the credential accepts to it; a refused report is dropped
// so that the next one can be found. True once one was taken.
bool HandOver(BTInterface& logon, ReportAssembler& report)
{
    while (const auto fields = report.Find()) {
        if (logon.Credential()->ReceiveLogon(fields->userId, fields->password)) return true;
        report.DropThrough(*fields);
    }
    return false;
}

// Reads the child's output until a report is taken, the child ends, the pipe fails or a stop is
// requested.
void ReadReport(BTInterface& logon, Platform::Process::ChildProcess& child, int readEnd)
{
    char buffer[kReadBufferBytes];
    ReportAssembler report;
    while (!logon.StopRequested()) {
        if (Platform::Process::WaitReadable(readEnd, kPollMs) < 0) break;
        std::size_t available = 0;
        if (!Platform::Process::BytesAvailable(readEnd, &available)) break;
        if (available == 0) {
            if (child.HasExited()) break;
            continue;
        }
        std::memset(buffer, 0, sizeof buffer);
        const long n = Platform::Process::ReadSome(readEnd, buffer, sizeof buffer);
        if (n <= 0) break;
        report.Add(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (HandOver(logon, report)) break;
    }
    WipeBytes(buffer, sizeof buffer);
}

// One logon: ends a program left from an earlier one, starts the program and reads its report.
void RunLogon(BTInterface& logon)
{
    const AuthProgramSettings program = logon.Program();
    if (const auto previous = logon.TakeChild()) EndChild(*previous, program.closeWaitMs);
    if (logon.StopRequested()) return;

    Platform::Process::PipedChild piped;
    const std::string problem = StartAuthProgram(program.path, &piped);
    if (!problem.empty()) {
        TileTrace("logon: the authentication program was not started: %s\n", problem.c_str());
        return;
    }
    logon.KeepChild(piped.child);
    ReadReport(logon, *piped.child, piped.readEnd.Get());
    if (logon.StopRequested()) EndChild(*piped.child, program.closeWaitMs);
    // Both pipe ends close here, on every path.
}

}  // namespace

BTInterface::BTInterface(BTCredential* credential) : m_credential(credential) {}

BTInterface::~BTInterface() = default;

bool BTInterface::StartLogonThread()
{
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        if (m_running.load() != 0) {
            // One thread at a time; one that winds down takes the start over when it ends.
            if (!m_stopRequested.load()) return false;
            m_startKept = true;
            return true;
        }
        m_running = 1;
        m_stopRequested = false;
    }
    // An earlier thread has cleared its flag and is only giving its counts back.
    if (m_thread.IsStarted()) m_thread.Join(Platform::kInfinite);
    m_credential->AddRef();
    IncrementObjectCount();
    if (!m_thread.Start([this] { LogonThreadProc(this); }, "logon thread")) {
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            m_running = 0;
            m_startKept = false;
        }
        DecrementObjectCount();
        m_credential->Release();
        return false;
    }
    return true;
}

void BTInterface::Stop(bool wait)
{
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_stopRequested = true;
        m_startKept = false;
    }
    if (!wait) return;
    if (m_thread.IsStarted() && !m_thread.IsCurrent()) m_thread.Join(Platform::kInfinite);
    if (const auto child = TakeChild()) EndChild(*child, Program().closeWaitMs);
}

void BTInterface::SetProgram(AuthProgramSettings program)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_program = std::move(program);
}

AuthProgramSettings BTInterface::Program() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_program;
}

void BTInterface::KeepChild(std::shared_ptr<Platform::Process::ChildProcess> child)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_child = std::move(child);
}

std::shared_ptr<Platform::Process::ChildProcess> BTInterface::TakeChild()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return std::move(m_child);
}

bool BTInterface::TakeKeptStart()
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    const bool kept = m_startKept;
    m_startKept = false;
    if (kept && !m_credential->AutoLogonSet()) {
        m_stopRequested = false;
        return true;
    }
    m_running = 0;
    return false;
}

void BTInterface::ThreadEnded()
{
    BTCredential* const credential = m_credential;
    credential->Release();
    DecrementObjectCount();
}

void LogonThreadProc(BTInterface* logon)
{
    do {
        RunLogon(*logon);
    } while (logon->TakeKeptStart());
    logon->ThreadEnded();
}

}  // namespace Logtile
}  // namespace Corvane
