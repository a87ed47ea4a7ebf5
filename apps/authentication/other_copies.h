// Ending the other running copies of the authentication program: only processes that run this very
// executable file (the same path), so a program of the same name elsewhere is never touched.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace IRIS_App {

// Ends (SIGKILL) every process other than `self` whose executable is the file at `imagePath`; a process
// that cannot be signalled or has gone already is passed over. Then waits up to `wait` for them to be gone,
// so the camera they held is free. Returns the number of processes signalled.
int End_Copies_Of(const std::string& imagePath, pid_t self, std::chrono::milliseconds wait);

// End_Copies_Of the calling program's own executable, waiting up to 2 s.
int End_Other_Copies();

}  // namespace IRIS_App
