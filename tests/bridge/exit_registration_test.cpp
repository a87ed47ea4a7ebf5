// What the engine and bridge libraries destroy at exit. The engine's threads may run until the engine is
// closed at exit, and one left running may run on after that: an object with a destructor that the
// libraries register for the exit (a static with a destructor, function-local or not) can be destroyed
// under them. Such state is never destroyed (platform/os/never_destroyed.h); this check finds every place
// in the built libraries that registers a destructor, whatever path reaches it, and allows only the named
// ones below.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern char** environ;

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace ExitRegistrationTests {
namespace {

// One call or jump to __cxa_atexit in a library's code.
struct Registration {
    std::string function;    // the function it lies in
    std::string registered;  // what was last put in the first argument's register before it (objdump's words)
    std::string address;
};

// Every registration of a destructor for the exit in `library`'s code, from its disassembly; `ran` is
// false when objdump could not be run.
std::vector<Registration> ExitRegistrations(const std::string& library, bool& ran)
{
    std::vector<Registration> found;
    int pipe[2];
    ran = false;
    if (::pipe(pipe) != 0) return found;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    posix_spawn_file_actions_addclose(&actions, pipe[1]);
    const char* argv[] = {IRIS_OBJDUMP, "-d", "-C", "--no-show-raw-insn", library.c_str(), nullptr};
    pid_t pid = 0;
    const bool started =
        posix_spawn(&pid, IRIS_OBJDUMP, &actions, nullptr, const_cast<char* const*>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (!started) {
        ::close(pipe[0]);
        return found;
    }

    auto endsWith = [](const std::string& text, const char* end) {
        const std::string tail(end);
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    auto trimmed = [](const std::string& text) {
        const std::string::size_type first = text.find_first_not_of(" \t");
        if (first == std::string::npos) return std::string();
        return text.substr(first, text.find_last_not_of(" \t") - first + 1);
    };
    std::string function;
    std::string firstArgument;  // what the function last put in %rdi
    FILE* in = ::fdopen(pipe[0], "r");
    if (!in) {
        ::close(pipe[0]);
        ::waitpid(pid, nullptr, 0);
        return found;
    }
    char* text = nullptr;
    std::size_t capacity = 0;
    for (ssize_t length; (length = ::getline(&text, &capacity, in)) > 0;) {
        const std::string line(text, static_cast<std::size_t>(length) - (text[length - 1] == '\n' ? 1 : 0));
        if (line.empty()) continue;
        if (line[0] != ' ') {
            // "0000000000023260 <BT_Lib::IRIS::(anonymous namespace)::PathState()>:"
            const std::string::size_type open = line.find(" <");
            if (open != std::string::npos && endsWith(line, ">:")) {
                function = line.substr(open + 2, line.size() - open - 4);
                firstArgument.clear();
            }
            continue;
        }
        // "   232ad:\tcall   46450 <__cxa_atexit@plt>": address, mnemonic, operands and objdump's note after
        // '#' (a call through the GOT names __cxa_atexit only there). Most lines are neither.
        if (line.find("di") == std::string::npos && line.find("__cxa_atexit@") == std::string::npos) continue;
        const std::string::size_type colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        std::string instruction = line.substr(colon + 2);
        for (const char* prefix : {"bnd ", "notrack "})
            if (instruction.rfind(prefix, 0) == 0) instruction.erase(0, std::string(prefix).size());
        const std::string::size_type space = instruction.find(' ');
        const std::string mnemonic = instruction.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : instruction.substr(space);
        const std::string::size_type hash = rest.find('#');
        const std::string operands = trimmed(rest.substr(0, hash));
        const std::string note = hash == std::string::npos ? std::string() : trimmed(rest.substr(hash + 1));
        if (endsWith(operands, ",%rdi") || endsWith(operands, ",%edi")) firstArgument = note.empty() ? operands : note;
        const bool transfer = mnemonic.rfind("call", 0) == 0 || mnemonic[0] == 'j';  // a tail call may be a jump
        if (transfer && !endsWith(function, "@plt") && (operands + note).find("<__cxa_atexit@") != std::string::npos)
            found.push_back({function, firstArgument, trimmed(line.substr(0, colon))});
    }
    std::free(text);
    std::fclose(in);
    int status = 0;
    ran = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return found;
}

// What a registration is, for the allowed ones: "std::ios_base::Init", "atexit", or "" for any other.
std::string Kind(const Registration& r)
{
    if (r.registered.find("std::ios_base::Init::~Init()") != std::string::npos) return "std::ios_base::Init";
    if (r.function == "atexit") return "atexit";
    return "";
}

TEST(ExitRegistrations, OnlyTheNamedDestructorsRunAtExitInTheEngineAndBridgeLibraries)
{
    if (std::string(IRIS_OBJDUMP).empty()) GTEST_SKIP() << "objdump not found";
    struct Library {
        const char* path;
        int atexitStubs;  // how many of libc's atexit stubs (each one registration) the library holds
    };
    const Library libraries[] = {
        // Allowed, with the reason:
        // - std::ios_base::Init, once for each source file that includes <iostream> (Boost's headers bring
        //   it in): its destructor only flushes the standard streams, which are themselves never destroyed.
        // - libc's atexit stub: the engine library's own closing of the engine at exit
        //   (ArrangeEngineCloseAtExit), the one handler meant to run there. The bridge arranges none.
        {TARSEL_LIBRARY, 1},
        {BRIDGEL_LIBRARY, 0},
    };
    for (const Library& library : libraries) {
        SCOPED_TRACE(library.path);
        bool ran = false;
        const std::vector<Registration> registrations = ExitRegistrations(library.path, ran);
        ASSERT_TRUE(ran) << IRIS_OBJDUMP << " could not disassemble the library";
        std::map<std::string, int> counts;
        for (const Registration& r : registrations) {
            const std::string kind = Kind(r);
            ++counts[kind];
            if (kind.empty())
                ADD_FAILURE() << r.function << " registers " << (r.registered.empty() ? "?" : r.registered)
                              << " for the exit (its source line: addr2line -f -C -e " << library.path << " 0x"
                              << r.address << "). Keep what an engine thread may reach in a Platform::NeverDestroyed"
                              << " (platform/os/never_destroyed.h), or name it in this test with the reason.";
        }
        EXPECT_EQ(counts["atexit"], library.atexitStubs) << "the atexit stub (also shows the disassembly was read)";
    }
}

}  // namespace
}  // namespace ExitRegistrationTests
