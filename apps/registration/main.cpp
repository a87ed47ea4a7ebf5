// The registration program: registers, re-registers, verifies and deletes the iris registration of the
// Windows account running it, or of any registered account when started with the argument "1". One copy
// runs at a time per installation; a second one says so and ends with -1.
//
//   enlista [1]
#include <signal.h>

#include <string>
#include <vector>

#include "apps/registration/enlista_start.h"

int main(int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    return IRIS_App::Run_Enlista(std::vector<std::string>(argv + 1, argv + argc));
}
