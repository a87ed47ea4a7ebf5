/*
 * Starts a program with posix_spawn after describing the child's descriptors and signal state in a
 * SpawnSetup. The pipe, setup and argument list live only for the call; on success the pid goes
 * into a shared ChildProcess and both pipe ends into the caller's record, and on failure the
 * UniqueFd and SpawnSetup destructors release what was made.
 */
#include "platform/process/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace Platform {
namespace Process {

namespace {

// posix_spawn's file actions and attributes, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool haveActions = false;
    bool haveAttributes = false;
    ~SpawnSetup()
    {
        if (haveActions) posix_spawn_file_actions_destroy(&actions);
        if (haveAttributes) posix_spawnattr_destroy(&attributes);
    }
};

int Prepare(SpawnSetup& setup, int writeEnd)
{
    int rc = posix_spawn_file_actions_init(&setup.actions);
    if (rc != 0) return rc;
    // Each flag is set right after its init succeeds, so the destructor destroys exactly what was
    // initialised when a later step returns early.
    setup.haveActions = true;
    // dup2 onto 1 drops close-on-exec for the child's copy only; everything from 3 up is closed,
    // whatever flags the caller's other descriptors carry.
    if ((rc = posix_spawn_file_actions_adddup2(&setup.actions, writeEnd, STDOUT_FILENO)) != 0 ||
        (rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) != 0 ||
        (rc = posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0)) != 0 ||
        (rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1)) != 0)
        return rc;

    if ((rc = posix_spawnattr_init(&setup.attributes)) != 0) return rc;
    setup.haveAttributes = true;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // An empty mask and default handling for every signal keep the child from inheriting what this
    // process blocks or ignores.
    if ((rc = posix_spawnattr_setsigmask(&setup.attributes, &none)) != 0 ||
        (rc = posix_spawnattr_setsigdefault(&setup.attributes, &all)) != 0 ||
        (rc = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)) != 0)
        return rc;
    return 0;
}

}  // namespace

int StartWithStdoutPipe(const std::string& path, const std::vector<std::string>& arguments, PipedChild* out)
{
    if (!out) return EINVAL;
    int ends[2];
    // Both ends are close-on-exec, so neither leaks into other programs this process starts; the
    // child gets its write end only through the dup2 action.
    if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);

    SpawnSetup setup;
    int rc = Prepare(setup, writeEnd.Get());
    if (rc != 0) return rc;

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    // argv[0] is the path itself; the array points into path and arguments, which outlive the
    // call.
    rc = posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (rc != 0) return rc;

    out->child = std::make_shared<ChildProcess>(pid);
    out->readEnd = std::move(readEnd);
    out->writeEnd = std::move(writeEnd);
    return 0;
}

}  // namespace Process
}  // namespace Platform
