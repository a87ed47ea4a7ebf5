/*
 * Tests two pieces of camera discovery: parsing UVC descriptor blobs for the units of a
 * VideoControl interface, and enumerating V4L2 capture nodes from a sysfs tree.
 * ParseVideoControlUnits takes a byte buffer, its length and an interface number (-1 for every
 * interface). The tests expect units in blob order, with streaming descriptors left out, truncated
 * or malformed input never read past its end, and null data giving nothing. FakeSysfs builds a
 * throwaway tree under the temp folder, and EnumerateV4l2Devices walks it with an optional filter
 * on device-node paths. Missing or broken entries are skipped rather than reported.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/capture/uvc_descriptors.h"
#include "platform/capture/v4l2_sysfs.h"

using namespace Platform::Capture;
namespace fs = std::filesystem;

namespace {

// The extension-unit GUIDs placed in the blob, which the tests compare against each unit's
// extensionCode.
constexpr Guid kByteCommandXu = Guid::Parse("{A917C75D-4119-11DA-AE0E-000D56AC7B4C}");
constexpr Guid kOtherXu = Guid::Parse("{0F3F95DC-2632-4C4E-92C9-A04782F43BC8}");
constexpr Guid kSecondFunctionXu = Guid::Parse("{A7974C56-A77E-4B90-8CBF-1C71EC303000}");

// Each int is narrowed to one byte, so every value passed here must fit in 0..255.
void Append(std::vector<std::uint8_t>& blob, std::initializer_list<int> bytes)
{
    for (int b : bytes) blob.push_back(static_cast<std::uint8_t>(b));
}

// Appends a 27-byte record: a four-byte head ending in `id`, the 16 GUID bytes in little-endian
// order, and seven more bytes carrying `source`.
void AppendExtensionUnit(std::vector<std::uint8_t>& blob, int id, const Guid& guid, int source)
{
    Append(blob, {27, 0x24, 0x06, id});
    std::uint8_t g[16];
    guid.ToLittleEndianBytes(g);
    blob.insert(blob.end(), g, g + 16);
    Append(blob, {8, 1, source, 2, 0xFF, 0xFF, 0});
}

// The descriptors of a composite camera: function 1 (interfaces 0 and 1) with a camera terminal, a
// processing unit, two extension units and an output terminal; function 2 (interface 2) with one
// extension unit. The streaming interface carries class-specific descriptors whose subtypes collide with
// unit subtypes and must not be read as units.
std::vector<std::uint8_t> CameraDescriptors()
{
    // Order matters here: the tests expect each unit to belong to the interface descriptor that
    // precedes it in the blob.
    std::vector<std::uint8_t> b;
    Append(b, {18, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40, 0xC8, 0x0A, 0x31, 0x36, 0x00, 0x01, 1, 2, 3, 1});
    Append(b, {9, 0x02, 0, 0, 3, 1, 0, 0x80, 0xFA});
    Append(b, {8, 0x0B, 0, 2, 0x0E, 0x03, 0, 2});
    Append(b, {9, 0x04, 0, 0, 1, 0x0E, 0x01, 0, 0});                                  // VideoControl 0
    Append(b, {13, 0x24, 0x01, 0x00, 0x01, 0x50, 0x00, 0x80, 0x8D, 0x5B, 0x00, 1, 1});  // header
    Append(b, {18, 0x24, 0x02, 1, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0});     // camera terminal
    Append(b, {11, 0x24, 0x05, 2, 1, 0, 0, 2, 0x7F, 0x15, 0});                         // processing unit
    AppendExtensionUnit(b, 3, kByteCommandXu, 2);
    AppendExtensionUnit(b, 4, kOtherXu, 3);
    Append(b, {9, 0x24, 0x03, 5, 0x01, 0x01, 0, 4, 0});  // output terminal
    Append(b, {7, 0x05, 0x83, 0x03, 0x10, 0x00, 0x06});
    Append(b, {5, 0x25, 0x03, 0x10, 0x00});
    Append(b, {9, 0x04, 1, 0, 0, 0x0E, 0x02, 0, 0});  // VideoStreaming 1
    Append(b, {11, 0x24, 0x04, 1, 1, 0x59, 0x55, 0x59, 0x32, 0x00, 0x00});  // format (subtype 4)
    // Only the first four bytes are set. If this descriptor were parsed as a processing unit, id 9
    // would show up, and no expected list contains it.
    std::vector<std::uint8_t> frame(30, 0);
    frame[0] = 30;
    frame[1] = 0x24;
    frame[2] = 0x05;  // frame descriptor (subtype 5, like a processing unit)
    frame[3] = 9;
    b.insert(b.end(), frame.begin(), frame.end());
    Append(b, {9, 0x04, 2, 0, 0, 0x0E, 0x01, 0, 0});  // VideoControl 2
    AppendExtensionUnit(b, 7, kSecondFunctionXu, 6);
    // This is why id 8 appears in neither expected list.
    Append(b, {20, 0x24, 0x06, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // too short to be a unit
    return b;
}

// Reduces units to their ids so that one ASSERT_EQ checks both which units were found and their
// order.
std::vector<int> Ids(const std::vector<UvcUnit>& units)
{
    std::vector<int> ids;
    for (const auto& u : units) ids.push_back(u.id);
    return ids;
}

}  // namespace

TEST(UvcDescriptors, UnitsOfTheRequestedVideoControlInterface)
{
    const auto blob = CameraDescriptors();
    // Interface 0 yields ids 1 to 5 in blob order. Its units stop at the streaming interface.
    const auto first = ParseVideoControlUnits(blob.data(), blob.size(), 0);
    ASSERT_EQ(Ids(first), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(first[0].subtype, kUvcInputTerminal);
    EXPECT_EQ(first[1].subtype, kUvcProcessingUnit);
    EXPECT_EQ(first[2].subtype, kUvcExtensionUnit);
    EXPECT_EQ(first[2].extensionCode, kByteCommandXu);
    EXPECT_EQ(first[2].numControls, 8);
    EXPECT_EQ(first[3].extensionCode, kOtherXu);
    EXPECT_EQ(first[4].subtype, kUvcOutputTerminal);

    // Only the unit after the second VideoControl interface belongs to interface 2.
    const auto second = ParseVideoControlUnits(blob.data(), blob.size(), 2);
    ASSERT_EQ(Ids(second), (std::vector<int>{7}));
    EXPECT_EQ(second[0].extensionCode, kSecondFunctionXu);

    // -1 gathers every interface's units, still in blob order.
    EXPECT_EQ(Ids(ParseVideoControlUnits(blob.data(), blob.size(), -1)), (std::vector<int>{1, 2, 3, 4, 5, 7}));
    // Interface 1 is the streaming interface, so it must contribute no units despite its colliding
    // subtypes.
    EXPECT_TRUE(ParseVideoControlUnits(blob.data(), blob.size(), 1).empty());
}

TEST(UvcDescriptors, CutOrBrokenInputIsNeverReadPastItsEnd)
{
    const auto blob = CameraDescriptors();
    const auto all = ParseVideoControlUnits(blob.data(), blob.size(), -1);
    // Every prefix length from 0 to the full size is tried. Each result must match the start of
    // the full list, never exceed it, and never include a unit cut off partway.
    for (std::size_t cut = 0; cut <= blob.size(); ++cut) {
        // A copy of exactly `cut` bytes, so that the address checker sees any read beyond it.
        std::vector<std::uint8_t> part(blob.begin(), blob.begin() + static_cast<long>(cut));
        const auto units = ParseVideoControlUnits(part.data(), part.size(), -1);
        ASSERT_LE(units.size(), all.size());
        for (std::size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i].id, all[i].id);
    }
    // The second record starts with a zero length byte, which cannot move the cursor forward. The
    // parser must stop here instead of looping.
    std::vector<std::uint8_t> zeroLength = {9, 0x04, 0, 0, 1, 0x0E, 0x01, 0, 0, 0, 0x24, 0x06};
    EXPECT_TRUE(ParseVideoControlUnits(zeroLength.data(), zeroLength.size(), 0).empty());
    // Null data with a nonzero size must give an empty result and must not be dereferenced.
    EXPECT_TRUE(ParseVideoControlUnits(nullptr, 100, 0).empty());
}

namespace {

// A small sysfs tree: class/video4linux/videoN/device links to USB interface folders.
class FakeSysfs {
public:
    // Both the process id and the test name go into the folder name, so parallel processes and
    // separate tests never share a tree. Any leftover from an earlier crash is cleared first.
    FakeSysfs()
    {
        root = fs::temp_directory_path() / ("iris-sysfs-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "class" / "video4linux");
    }
    ~FakeSysfs() { fs::remove_all(root); }

    // A USB device `port` with the ids, and its interface `interfaceNumber`; returns the interface folder.
    fs::path UsbInterface(const std::string& port, const std::string& vid, const std::string& pid, int interfaceNumber)
    {
        const fs::path device = root / "devices" / "pci0000:00" / "usb1" / port;
        fs::create_directories(device);
        Write(device / "idVendor", vid + "\n");
        Write(device / "idProduct", pid + "\n");
        // The test checks only that this file exists, so two bytes are enough.
        Write(device / "descriptors", "\x12\x01");
        char name[16];
        // The interface number is written as two lowercase hex digits. The enumerator reads it
        // back as interfaceNumber and as the mi_ part of the synthesised path.
        std::snprintf(name, sizeof name, "%02x", interfaceNumber);
        const fs::path interface = device / (port + ":1." + std::to_string(interfaceNumber));
        fs::create_directories(interface);
        Write(interface / "bInterfaceNumber", std::string(name) + "\n");
        return interface;
    }

    // A folder that is not a USB device (a platform camera or a loopback device).
    fs::path PlatformDevice(const std::string& name)
    {
        const fs::path device = root / "devices" / "platform" / name;
        fs::create_directories(device);
        return device;
    }

    // Each node's device entry is a symlink to the device folder, which is how the enumerator
    // finds the USB ids.
    void VideoNode(const std::string& videoName, const fs::path& deviceFolder)
    {
        const fs::path node = root / "class" / "video4linux" / videoName;
        fs::create_directories(node);
        fs::create_directory_symlink(deviceFolder, node / "device");
    }

    static void Write(const fs::path& file, const std::string& text)
    {
        std::ofstream out(file, std::ios::binary);
        out << text;
    }

    fs::path root;
};

}  // namespace

TEST(V4l2Sysfs, CaptureNodesOfUsbCamerasWithSynthesisedPaths)
{
    FakeSysfs sys;
    // The ids are given in uppercase so the test can check that the enumerator lowercases them.
    const fs::path camera = sys.UsbInterface("1-1.2", "0AC8", "3631", 0);
    sys.VideoNode("video0", camera);  // capture node
    sys.VideoNode("video1", camera);  // its metadata node
    // A node backed by a non-USB device must be dropped.
    sys.VideoNode("video2", sys.PlatformDevice("vivid.0"));
    sys.VideoNode("video10", sys.UsbInterface("2-3", "0582", "5608", 2));
    // Only video nodes count, even though this one points at the same camera.
    sys.VideoNode("radio0", camera);

    // The filter receives the /dev path of each node. Rejecting video1 leaves one capture node per
    // camera.
    const auto devices = EnumerateV4l2Devices(sys.root.string(), "/dev", [](const std::string& node) {
        return node != "/dev/video1";  // the metadata node does not capture
    });
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].videoName, "video0");
    EXPECT_EQ(devices[0].deviceNode, "/dev/video0");
    EXPECT_EQ(devices[0].vid, "0ac8");
    EXPECT_EQ(devices[0].pid, "3631");
    EXPECT_EQ(devices[0].interfaceNumber, 0);
    EXPECT_EQ(devices[0].usbPort, "1-1.2");
    // The path is built from the lowercase vid and pid, the two-digit interface number, the USB
    // port and the node name, in that order.
    EXPECT_EQ(devices[0].devicePath, "\\\\?\\usb#vid_0ac8&pid_3631&mi_00#1-1.2#video0");
    EXPECT_EQ(fs::path(devices[0].descriptorsFile).filename(), "descriptors");
    EXPECT_TRUE(fs::exists(devices[0].descriptorsFile));
    // Ordered by node number, not by name.
    EXPECT_EQ(devices[1].videoName, "video10");
    EXPECT_EQ(devices[1].devicePath, "\\\\?\\usb#vid_0582&pid_5608&mi_02#2-3#video10");
}

TEST(V4l2Sysfs, MissingOrBrokenTreesGiveNoDevices)
{
    // A missing root gives an empty list, and a null filter is accepted.
    EXPECT_TRUE(EnumerateV4l2Devices("/nonexistent-sysfs-root", "/dev", nullptr).empty());
    FakeSysfs sys;
    const fs::path broken = sys.UsbInterface("1-4", "zz", "3631", 0);  // unreadable vendor id
    sys.VideoNode("video3", broken);
    // A node without a device link is skipped as well. With both broken entries gone, nothing is
    // left.
    fs::create_directories(sys.root / "class" / "video4linux" / "video4");  // no device link
    EXPECT_TRUE(EnumerateV4l2Devices(sys.root.string(), "/dev", nullptr).empty());
}
