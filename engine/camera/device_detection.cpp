/*
 * Finds a capture device by matching its VID and PID texts, case-insensitively, as substrings of
 * each enumerated device path. It returns the device's enumeration index.
 */
#include "engine/camera/device_detection.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/capture/port_selection.h"

namespace Corvane {

using namespace Platform::Capture;

namespace {

std::string Upper(const char* text, std::size_t maximum)
{
    std::string s;
    if (!text) return s;
    // Stops at the length limit or the terminator, whichever comes first; the unsigned char cast
    // keeps bytes above 127 valid for toupper.
    for (std::size_t i = 0; i < maximum && text[i] != '\0'; ++i)
        s.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))));
    return s;
}

}  // namespace

std::string DeviceIdText(const char* text) { return Upper(text, 63); }

bool DevicePathMatches(const std::string& devicePath, const std::string& pidText, const std::string& vidText)
{
    const std::string path = Upper(devicePath.c_str(), 1023);
    return path.find(pidText) != std::string::npos && path.find(vidText) != std::string::npos;
}

int FindDevice(ICapturePort& port, const char* pid, const char* vid)
{
    const std::string pidText = DeviceIdText(pid);
    const std::string vidText = DeviceIdText(vid);
    std::vector<DeviceEntry> devices;
    if (!Succeeded(port.EnumerateVideoInputs(&devices)) || devices.empty()) return -1;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Unreadable paths are skipped but i still advances, so the returned index follows the
        // enumeration order.
        if (!devices[i].pathReadable) continue;
        if (DevicePathMatches(devices[i].devicePath, pidText, vidText)) return static_cast<int>(i);
    }
    return -1;
}

int FindDevice(const char* pid, const char* vid) { return FindDevice(*CurrentCapturePort(), pid, vid); }

}  // namespace Corvane
