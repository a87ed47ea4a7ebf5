// The registration program: registers, re-registers, verifies and deletes the iris registration of the
// Windows account running it, or of any registered account when started with the argument "1". One copy
// runs at a time per installation; a second one says so and ends with -1, and a lock file that cannot be
// used keeps every copy from running (status 1).
//
//   enlista [1]                        exit status 0; 1 could not start; 255 another copy runs
//   enlista -h | --help | --version    exit status 0; 2 for any other option
#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/common/program_start.h"
#include "apps/registration/enlista_start.h"

namespace {

const IRIS_App::S_Program_Usage kProgram = {
    "enlista",
    "usage: enlista [1]\n"
    "       enlista -h | --help | --version\n"
    "Registers, re-registers, verifies and deletes the iris registration of the person who started it\n"
    "(the invoking user under sudo or pkexec, otherwise the login user, otherwise the effective user).\n"
    "  1  administrator mode: any id can be typed or chosen\n"
    "Any other argument that is not an option starts the normal mode.\n"
    "Exit status:\n"
    "  0    the window has closed\n"
    "  1    it could not start: its installation, state-folder.cfg or the state folder refused, core dumps\n"
    "       that cannot be disabled, its lock file enlista.lock unusable, the state folder or the\n"
    "       installation's secrets that cannot be made, a secret missing while registrations exist, the\n"
    "       template settings refused, no display (or one that cannot be reached), or the window failed\n"
    "  2    an unknown option\n"
    "  255  another copy runs\n",
};

}  // namespace

int main(int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Before the lock, the secrets and the window.
    if (const std::optional<int> status = IRIS_App::Start_Program(args, kProgram)) return *status;
    return IRIS_App::Run_Enlista(args);
}
