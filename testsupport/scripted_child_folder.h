// Test helpers around scripted-child: a temporary folder holding a copy of it under a chosen name,
// with its script and what it records; waiting with a bound; counting this process's descriptors.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/file_bytes.h"
#include "testsupport/temp_folder.h"
#include "testsupport/wait_bound.h"

namespace Corvane {
namespace testsupport {

class ScriptedChildFolder {
public:
    // Copies the program at `scriptedChild` into a new temporary folder as `programName`.
    ScriptedChildFolder(const std::string& scriptedChild, const std::string& programName)
        : m_folder("scripted-child"), m_program(m_folder.File(programName))
    {
        std::filesystem::copy_file(scriptedChild, m_program);
    }

    std::string Dir() const { return m_folder.Path().string(); }
    const std::string& Program() const { return m_program; }
    void Script(const std::string& text) const { m_folder.Write("script", text); }
    std::string Read(const std::string& name) const { return ReadFileBytes(m_folder.File(name)); }
    bool Has(const std::string& name) const { return std::filesystem::exists(m_folder.File(name)); }
    // The started copies, one line each: "<pid> <arguments>".
    std::vector<std::string> Starts() const
    {
        std::vector<std::string> lines;
        std::istringstream in(Read("starts"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    pid_t FirstPid() const
    {
        const auto starts = Starts();
        return starts.empty() ? 0 : static_cast<pid_t>(std::stol(starts.front()));
    }

private:
    TempFolder m_folder;
    std::string m_program;
};

// Upper-case hex of `bytes`, as a script's write step takes it.
inline std::string Hex(const std::string& bytes)
{
    std::string hex;
    char pair[3];
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", c);
        hex += pair;
    }
    return hex;
}

// Waits up to `ms` (longer under the sanitizers) for `done`; true when it came.
template <class Predicate>
bool WaitFor(Predicate done, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + WaitBound(std::chrono::milliseconds(ms));
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Descriptors open in this process now.
inline int OpenDescriptorCount()
{
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count;
}

}  // namespace testsupport
}  // namespace Corvane
