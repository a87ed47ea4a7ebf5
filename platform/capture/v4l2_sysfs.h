// Finding the V4L2 capture nodes of USB cameras and their USB ids through sysfs, and the device paths
// the drivers match ("...vid_xxxx&pid_xxxx...").
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Platform {
namespace Capture {

struct V4l2DeviceInfo {
    int index = -1;               // N of videoN
    std::string videoName;        // "video0"
    std::string deviceNode;       // "/dev/video0"
    std::string vid;              // four lower-case hex digits, "0ac8"
    std::string pid;              // "3631"
    int interfaceNumber = 0;      // the VideoControl interface the node belongs to
    std::string usbPort;          // the USB device's sysfs name, "1-1.2"
    std::string descriptorsFile;  // the USB device's raw descriptors
    std::string devicePath;       // MakeV4l2DevicePath of the above
};

// "\\?\usb#vid_<vid>&pid_<pid>&mi_<interface, 2 hex digits>#<usbPort>#<videoName>".
std::string MakeV4l2DevicePath(const std::string& vid, const std::string& pid, int interfaceNumber,
                               const std::string& usbPort, const std::string& videoName);

// The video nodes under `sysfsRoot`/class/video4linux that belong to a USB device and that
// `isCaptureNode` accepts (it is given `devRoot`/videoN), ordered by N. Nodes whose USB ids cannot
// be read are left out. Never throws; an unreadable tree gives an empty list.
std::vector<V4l2DeviceInfo> EnumerateV4l2Devices(const std::string& sysfsRoot, const std::string& devRoot,
                                                 const std::function<bool(const std::string& node)>& isCaptureNode);

}  // namespace Capture
}  // namespace Platform
