// The registration program: registers, re-registers, verifies and deletes the iris registration of the
// Windows account running it, or of any registered account when started with the argument "1". One copy
// runs at a time per installation; a second one says so and ends with -1.
//
//   enlista [1]
//   enlista --version
#include <signal.h>

#include <string>
#include <vector>

#include "apps/common/program_version.h"
#include "apps/registration/enlista_start.h"

int main(int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Answered before the lock, the secrets and the window.
    if (IRIS_App::Answer_Version_Request(args, "enlista")) return 0;
    return IRIS_App::Run_Enlista(args);
}
