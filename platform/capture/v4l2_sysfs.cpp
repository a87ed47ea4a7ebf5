/*
 * Walks sysfs's video4linux class folder and, for each videoN entry, follows its device link to
 * the USB interface, reads the vendor and product ids from that interface's parent USB device and
 * the interface number from the interface itself, then fills a V4l2DeviceInfo whose device path is
 * built by MakeV4l2DevicePath. The caller's predicate filters each node only after its info is
 * complete. Ids are lower-cased so the same camera always yields the same path. Results are sorted
 * by N because directory order is not guaranteed.
 */
#include "platform/capture/v4l2_sysfs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace Platform {
namespace Capture {

namespace fs = std::filesystem;

namespace {

// First line of a small sysfs attribute file, without surrounding blanks; empty when unreadable.
std::string ReadAttribute(const fs::path& file)
{
    // Only the first line is read and its surrounding blanks are trimmed, so "0ac8\n" gives
    // "0ac8". A missing file or one holding only blanks gives an empty string.
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    const auto begin = line.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    const auto end = line.find_last_not_of(" \t\r\n");
    return line.substr(begin, end - begin + 1);
}

// Needs exactly four hex digits. An empty string from an unreadable attribute fails here, which is
// how nodes without USB ids get dropped.
bool IsHexId(const std::string& text)
{
    return text.size() == 4 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// N of "videoN", or -1.
int VideoIndex(const std::string& name)
{
    // At least one character must follow "video", so "video" alone gives -1 and "video12" gives
    // 12.
    if (name.size() <= 5 || name.compare(0, 5, "video") != 0) return -1;
    if (!std::all_of(name.begin() + 5, name.end(), [](unsigned char c) { return std::isdigit(c); })) return -1;
    // Capping the name at 12 characters leaves at most seven digits, so std::stoi cannot go past
    // int range and throw.
    if (name.size() > 12) return -1;
    return std::stoi(name.substr(5));
}

}  // namespace

std::string MakeV4l2DevicePath(const std::string& vid, const std::string& pid, int interfaceNumber,
                               const std::string& usbPort, const std::string& videoName)
{
    char mi[8];
    // Masking keeps two hex digits: 2 gives "02" and 0x1A2 gives "a2". The eight-byte buffer has
    // room for them and the terminator.
    std::snprintf(mi, sizeof mi, "%02x", interfaceNumber & 0xFF);
    return "\\\\?\\usb#vid_" + Lower(vid) + "&pid_" + Lower(pid) + "&mi_" + mi + "#" + usbPort + "#" + videoName;
}

std::vector<V4l2DeviceInfo> EnumerateV4l2Devices(const std::string& sysfsRoot, const std::string& devRoot,
                                                 const std::function<bool(const std::string& node)>& isCaptureNode)
{
    std::vector<V4l2DeviceInfo> devices;
    std::error_code error;
    const fs::path classDir = fs::path(sysfsRoot) / "class" / "video4linux";
    // The error_code overload makes a missing or unreadable class folder return an empty list
    // instead of throwing.
    fs::directory_iterator it(classDir, error);
    if (error) return devices;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        const int index = VideoIndex(name);
        if (index < 0) continue;
        // videoN/device is the USB interface the node hangs off; its parent is the USB device.
        const fs::path interfaceDir = fs::canonical(entry.path() / "device", error);
        if (error) continue;
        // The interface folder's parent is the USB device, which carries idVendor, idProduct and
        // descriptors.
        const fs::path usbDir = interfaceDir.parent_path();
        const std::string vid = Lower(ReadAttribute(usbDir / "idVendor"));
        const std::string pid = Lower(ReadAttribute(usbDir / "idProduct"));
        if (!IsHexId(vid) || !IsHexId(pid)) continue;
        const std::string interfaceText = ReadAttribute(interfaceDir / "bInterfaceNumber");
        int interfaceNumber = 0;
        if (!interfaceText.empty()) {
            try {
                // sysfs writes bInterfaceNumber in hex, so "0a" gives 10. Text that does not parse
                // drops the node, while a missing attribute leaves interface 0.
                interfaceNumber = std::stoi(interfaceText, nullptr, 16);
            } catch (...) {
                continue;
            }
        }
        V4l2DeviceInfo info;
        info.index = index;
        info.videoName = name;
        info.deviceNode = (fs::path(devRoot) / name).string();
        info.vid = vid;
        info.pid = pid;
        info.interfaceNumber = interfaceNumber;
        info.usbPort = usbDir.filename().string();
        info.descriptorsFile = (usbDir / "descriptors").string();
        info.devicePath = MakeV4l2DevicePath(vid, pid, interfaceNumber, info.usbPort, name);
        // A null predicate accepts every node. The predicate is given the devRoot path, not the
        // sysfs path.
        if (isCaptureNode && !isCaptureNode(info.deviceNode)) continue;
        devices.push_back(std::move(info));
    }
    // Sorting by the parsed N puts video2 before video10, which a string order would not.
    std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    return devices;
}

}  // namespace Capture
}  // namespace Platform
