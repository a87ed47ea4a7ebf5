// Finding a camera by the VID and PID texts of its device path.
#pragma once

#include <string>

#include "platform/capture/capture_port.h"

namespace Corvane {

// `text` cut to 63 characters and upper-cased (null gives an empty text).
std::string DeviceIdText(const char* text);

// True when the device path, cut to 1023 characters and upper-cased, holds both prepared texts
// (DeviceIdText) as substrings: "VID_058" matches every VID that begins with those digits.
bool DevicePathMatches(const std::string& devicePath, const std::string& pidText, const std::string& vidText);

// Position (from 0) of the first video-input device whose path holds both texts, case-insensitively;
// devices whose path cannot be read are skipped but counted. -1 when the enumeration fails, is empty
// or has no match.
int FindDevice(Platform::Capture::ICapturePort& port, const char* pid, const char* vid);

// The same on the process-wide capture port.
int FindDevice(const char* pid, const char* vid);

}  // namespace Corvane
