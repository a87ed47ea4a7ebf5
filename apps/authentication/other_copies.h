// Ending the other running copies of the authentication program: only processes that run this very
// executable file (the same path), so a program of the same name elsewhere is never touched.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace IRIS_App {

// The path of the executable process `pid` runs (the /proc link, as the kernel resolves it); empty when it
// cannot be read (the process is gone, or belongs to a user whose processes may not be examined).
std::string Process_Image_Path(pid_t pid);

// Ids of the running processes, other than `self`, whose executable path equals `imagePath`.
std::vector<pid_t> Find_Copies(const std::string& imagePath, pid_t self);

// Ends every other process running the calling program's own executable (SIGKILL; a process that cannot be
// signalled or has gone already is passed over), then waits up to `wait` for them to be gone, so the camera
// they held is free. Returns the number of processes signalled.
int End_Other_Copies(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

}  // namespace IRIS_App
