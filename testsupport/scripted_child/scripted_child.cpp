// scripted-child: a child program for process tests (and the stand-in for the authentication
// program in the logon tile's tests). It records how it was started, then follows the script in its
// folder, one step a line:
//
//   write <hex>      one write() of those bytes to standard output
//   sleep <ms>       pause
//   ignore-term      from now on SIGTERM is noted (file ignored.<pid>) but ignored
//   wait-term <ms>   wait up to <ms> for SIGTERM
//   exit <code>      end with that status
//   touch <name>     create the file <name> in the folder (tests wait for it)
//   copy <from> <to> copy the file at the whole path <from>, as it is now, to the whole path <to>
//
// Until ignore-term, SIGTERM ends the program at once with status 0 (file terminated.<pid>).
// The folder is $SCRIPTED_CHILD_DIR when set, otherwise the program's own folder. On start it
// appends "<pid> <arguments...>" to the file starts and lists its open descriptors in fds.<pid>.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t g_termSignals = 0;

void OnTerm(int) { g_termSignals = g_termSignals + 1; }

std::string g_folder;

void WriteFile(const std::string& name, const std::string& text, bool append)
{
    const int fd = ::open((g_folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
}

std::string OwnFolder()
{
    if (const char* dir = std::getenv("SCRIPTED_CHILD_DIR")) return dir;
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

std::string OpenDescriptors()
{
    std::string list;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return list;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
        list += entry->d_name;
        list += '\n';
    }
    ::closedir(dir);
    return list;
}

bool ignoring = false;
int noticedSignals = 0;

// Acts on SIGTERMs that arrived since the last look.
void HandleTerm()
{
    if (g_termSignals == noticedSignals) return;
    noticedSignals = g_termSignals;
    const std::string pid = std::to_string(::getpid());
    if (ignoring) {
        WriteFile("ignored." + pid, "SIGTERM\n", true);
        return;
    }
    WriteFile("terminated." + pid, "SIGTERM\n", false);
    std::_Exit(0);
}

// Sleeps `ms`, looking at SIGTERM every few ms; with `untilTerm` returns at the first one.
void Pause(long ms, bool untilTerm)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const int before = g_termSignals;
    while (std::chrono::steady_clock::now() < end) {
        HandleTerm();
        if (untilTerm && g_termSignals != before) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    struct sigaction action = {};
    action.sa_handler = OnTerm;
    sigaction(SIGTERM, &action, nullptr);

    g_folder = OwnFolder();
    std::string start = std::to_string(::getpid());
    for (int i = 1; i < argc; ++i) start += std::string(" ") + argv[i];
    WriteFile("fds." + std::to_string(::getpid()), OpenDescriptors(), false);
    WriteFile("starts", start + "\n", true);

    std::ifstream script(g_folder + "/script");
    std::string line;
    while (std::getline(script, line)) {
        HandleTerm();
        std::istringstream words(line);
        std::string step, value;
        words >> step >> value;
        if (step == "write") {
            const std::string bytes = FromHex(value);
            [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        } else if (step == "sleep") {
            Pause(std::atol(value.c_str()), false);
        } else if (step == "ignore-term") {
            ignoring = true;
        } else if (step == "wait-term") {
            Pause(std::atol(value.c_str()), true);
        } else if (step == "touch") {
            WriteFile(value, "", false);
        } else if (step == "copy") {
            std::string to;
            words >> to;
            std::ifstream from(value, std::ios::binary);
            std::ofstream(to, std::ios::binary) << from.rdbuf();
        } else if (step == "exit") {
            return std::atoi(value.c_str());
        }
    }
    HandleTerm();
    return 0;
}
