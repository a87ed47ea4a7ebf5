// Test support for the authentication program as a process: a private installation (the program, the
// bridge and engine libraries, camera.cfg, a template-cipher key, a text-key secret and the registration
// file, all in one temporary folder), and the program started with its standard output on a pipe, as the
// logon tile starts it.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/btlib/secret_file.h"
#include "platform/process/pipe_io.h"
#include "platform/process/spawn.h"
#include "testsupport/temp_folder.h"

namespace GatekinTest {

using namespace std::chrono_literals;
using Platform::Process::PipedChild;
namespace fs = std::filesystem;

// The key and vector of the test installation's template cipher (not the built-in defaults, so the test
// shows the engine reads the file beside it).
constexpr const char* kTemplateCipherSettings =
    "# test installation\n"
    "key = 5be1c0a8e4f24d8b9a6c3e17f20d4b6a8c1e3f5a7b9d0c2e4f6a8b0c1d3e5f70\n"
    "iv = 0f1e2d3c4b5a69788796a5b4c3d2e1f0\n";

class GatekinInstall {
public:
    GatekinInstall() : m_folder("gatekin-install")
    {
        for (const char* file : {GATEKIN_PROGRAM, BRIDGE_LIBRARY, TARSEL_LIBRARY})
            fs::copy_file(file, m_folder.Path() / fs::path(file).filename());
        fs::copy_file(CAMERA_CFG, m_folder.Path() / "camera.cfg");
        WriteOwnerOnly("template-cipher.cfg", kTemplateCipherSettings);
        std::string reason;
        EXPECT_EQ(Platform::Btlib::CreateSecretFile(KeyPath(), &reason), Platform::Btlib::SecretCreateStatus::Created)
            << reason;
    }

    std::string Program() const { return (m_folder.Path() / "gatekin").string(); }
    std::string KeyPath() const { return m_folder.File("iris-brantor.key"); }
    std::string DataPath() const { return m_folder.File("iris-brantor.dat"); }
    const fs::path& Folder() const { return m_folder.Path(); }

    // Starts the program with `args`; its standard output is the returned pipe (the parent's write end
    // is closed, so the pipe ends when the program does).
    PipedChild Start(const std::vector<std::string>& args) const
    {
        PipedChild child;
        const int rc = Platform::Process::StartWithStdoutPipe(Program(), args, &child);
        EXPECT_EQ(rc, 0) << "cannot start " << Program();
        child.writeEnd.Reset();
        return child;
    }

private:
    void WriteOwnerOnly(const std::string& name, const std::string& text)
    {
        const std::string path = m_folder.File(name);
        std::ofstream(path, std::ios::binary) << text;
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    }

    Corvane::testsupport::TempFolder m_folder;
};

// The reads of the child's output until `lines` line ends have come, each read kept apart (the logon
// tile parses every read on its own), or until the output ends or `timeout` passes.
inline std::vector<std::string> ReadsUntilLines(const PipedChild& child, std::size_t lines, std::chrono::milliseconds timeout)
{
    std::vector<std::string> reads;
    std::size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (seen < lines && std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (Platform::Process::WaitReadable(child.readEnd.Get(), static_cast<int>(left.count()) + 1) <= 0) break;
        const long n = Platform::Process::ReadSome(child.readEnd.Get(), buffer, sizeof buffer);
        if (n <= 0) break;
        reads.emplace_back(buffer, static_cast<std::size_t>(n));
        for (char c : reads.back()) seen += c == '\n';
    }
    return reads;
}

// Everything the child writes until its output ends or `timeout` passes.
inline std::string ReadUntilEnd(const PipedChild& child, std::chrono::milliseconds timeout)
{
    std::string out;
    for (const std::string& read : ReadsUntilLines(child, static_cast<std::size_t>(-1), timeout)) out += read;
    return out;
}

// True once process `pid` handles SIGTERM itself: its window exists and the close request is routed to it.
inline bool WaitUntilClosable(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(status);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("SigCgt:", 0) != 0) continue;
            const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
            if (caught & (1ull << (SIGTERM - 1))) return true;
        }
        if (!in.is_open()) return false;  // gone
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The child's wait status after it ended normally with `code`.
inline bool ExitedWith(const PipedChild& child, int code)
{
    const int status = child.child->WaitStatus();
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

}  // namespace GatekinTest
