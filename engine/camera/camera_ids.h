// The device-path texts (VID and PID) of the camera models the engine drives, written once for the
// drivers, the model table and the connection check.
#pragma once

namespace Corvane {

// The "vid_058" models (camera types 0 to 4). "vid_058" is a prefix: it matches every VID beginning so.
constexpr const char* kVextor3Vid = "vid_058";
constexpr const char* kVextor3Pid = "pid_5608";

// The two byte-register models share one VID.
constexpr const char* kByteRegisterVid = "vid_0AC8";
constexpr const char* kTarselPid = "pid_3630";
constexpr const char* kMirel2Pid = "pid_3631";

}  // namespace Corvane
