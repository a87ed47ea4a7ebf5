#include "credprov/logon_thread.h"

#include <cstring>
#include <string_view>

#include "credprov/credential.h"
#include "credprov/object_counter.h"
#include "credprov/report_parser.h"
#include "credprov/secret_wipe.h"
#include "platform/os/event.h"
#include "platform/process/pipe_io.h"

namespace Corvane {
namespace Logtile {

namespace {

constexpr std::size_t kReadBufferBytes = 4096;
// The pipe is polled with this time-out, so the end of the child is seen within it.
constexpr int kPollMs = 50;

// Reads the child's output until a report is accepted, the child ends, the pipe fails or a stop is
// requested.
void ReadReport(BTInterface& logon, Platform::Process::ChildProcess& child, int readEnd)
{
    char buffer[kReadBufferBytes];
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
        if (const auto report = ParseReport(std::string_view(buffer, static_cast<std::size_t>(n)))) {
            logon.Credential()->ReceiveLogon(report->userId, report->password);
            break;
        }
    }
    WipeBytes(buffer, sizeof buffer);
}

}  // namespace

BTInterface::BTInterface(BTCredential* credential) : m_credential(credential) {}

BTInterface::~BTInterface() = default;

bool BTInterface::StartLogonThread()
{
    int idle = 0;
    if (!m_running.compare_exchange_strong(idle, 1)) return false;
    // An earlier thread has cleared its flag and is only giving its counts back.
    if (m_thread.IsStarted()) m_thread.Join(Platform::kInfinite);
    m_stopRequested = false;
    m_credential->AddRef();
    IncrementObjectCount();
    if (!m_thread.Start([this] { LogonThreadProc(this); }, "logon thread")) {
        m_running = 0;
        DecrementObjectCount();
        m_credential->Release();
        return false;
    }
    return true;
}

void BTInterface::Stop(bool wait)
{
    m_stopRequested = true;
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

void BTInterface::ThreadEnded()
{
    BTCredential* const credential = m_credential;
    m_running = 0;
    credential->Release();
    DecrementObjectCount();
}

void LogonThreadProc(BTInterface* logon)
{
    const AuthProgramSettings program = logon->Program();
    if (const auto previous = logon->TakeChild()) EndChild(*previous, program.closeWaitMs);

    if (!logon->StopRequested()) {
        Platform::Process::PipedChild piped;
        if (StartAuthProgram(program.path, &piped) == 0) {
            logon->KeepChild(piped.child);
            ReadReport(*logon, *piped.child, piped.readEnd.Get());
            if (logon->StopRequested()) EndChild(*piped.child, program.closeWaitMs);
        }
        // Both pipe ends close here, on every path.
    }
    logon->ThreadEnded();
}

}  // namespace Logtile
}  // namespace Corvane
