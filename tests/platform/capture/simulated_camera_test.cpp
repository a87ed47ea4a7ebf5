/*
 * Exercises the simulated capture port end to end. Tests plug simulated devices into a
 * CSimulatedCapturePort, build a filter chain with BuildChain, start it through the chain's media
 * control, then either pump an exact number of frames or let the device run freely, and check what
 * RecordingCallback and RecordingPreview received. Other tests drive the extension-unit property
 * banks through KsProperty, inject one-shot failures into graph steps, and check how
 * CaptureSettings text is interpreted, traced and turned into a port. Every streaming test keeps
 * the same order: Plug, configure the device, BuildChain, Run, deliver, Stop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <fstream>

#include "capture_test_support.h"
#include "imaging/image_file.h"
#include "platform/capture/port_selection.h"
#include "platform/capture/simulated_port.h"
#include "platform/capture/v4l2_port.h"
#include "testsupport/crafted_image_files.h"
#include "platform/os/trace.h"
#include "testsupport/synthetic_eye.h"

using namespace CaptureTest;
using namespace std::chrono_literals;

namespace {

// Rows with y below height / 2 get top and the rest get bottom, so the first and last bytes of a
// bottom-up frame tell the halves apart; for height 30, rows 0 to 14 get top. ASSERT_TRUE in a
// void helper returns only from this helper, so the calling test carries on after a failed write.
void WriteGreyPng(const std::filesystem::path& file, int width, int height, std::uint8_t top, std::uint8_t bottom)
{
    Corvane::GreyImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.at(x, y) = y < height / 2 ? top : bottom;
    std::string reason;
    ASSERT_TRUE(Corvane::WriteImageFile(file.string(), image, &reason)) << reason;
}

void WriteRgbPng(const std::filesystem::path& file, int width, int height, std::uint8_t r, std::uint8_t g,
                 std::uint8_t b)
{
    std::vector<std::uint8_t> rgb;
    // Pixels are interleaved r, g, b, so the buffer grows to width * height * 3 bytes, matching
    // the 3 channels named in ImagePixels below.
    for (int i = 0; i < width * height; ++i) rgb.insert(rgb.end(), {r, g, b});
    std::string reason;
    ASSERT_TRUE(Corvane::WriteImageFile(file.string(), Corvane::ImagePixels{rgb.data(), width, height, 3}, &reason))
        << reason;
}

void WriteBytes(const std::filesystem::path& file, const std::string& bytes)
{
    // The temporary stream writes the bytes unchanged in binary mode and is flushed and closed at
    // the end of the statement.
    std::ofstream(file, std::ios::binary) << bytes;
}

// A frame source that shows frame i as flat grey 10 * i.
FrameSource CountingSource()
{
    // The index is the device's frame counter. The 48 bytes are 8 x 6 x 1 channel, and 10 * index
    // is cast to a byte, so the grey would wrap after index 25 (26 * 10 = 260 becomes 4); the
    // tests use only indices 0 to 4.
    return [](std::uint64_t index, SourceImage& image) {
        image.width = 8;
        image.height = 6;
        image.channels = 1;
        image.pixels.assign(48, static_cast<std::uint8_t>(10 * index));
        return true;
    };
}

}  // namespace

// The expected values show the files used in the order a, b, c and then a again, so the source
// cycles through the listed images. The directory named notes.txt takes no frame.
TEST(SimulatedCamera, ImageFilesReachTheCallbackAndThenThePreview)
{
    TempFolder folder;
    WriteGreyPng(folder.path / "a.png", 40, 30, 10, 200);  // top half 10, bottom half 200
    WriteGreyPng(folder.path / "b.png", 64, 48, 77, 77);
    WriteRgbPng(folder.path / "c.png", 32, 24, 100, 50, 20);  // colour becomes grey: 62
    std::filesystem::create_directories(folder.path / "notes.txt");  // not an image: skipped

    CSimulatedCapturePort port;
    auto device = port.Plug(SimulatedDeviceConfig::Mirel2());
    device->SetFrameSource(FrameSourceFromSetting(folder.path.string()));
    // In manual pump mode frames are delivered only when Pump is called, which makes the frame
    // count exact instead of depending on timing.
    device->SetManualPump();
    RecordingCallback callback;
    RecordingPreview preview;
    Chain chain = BuildChain(port, FirstDevice(port), &callback, &preview);
    ASSERT_EQ(chain.control->Run(), kOk);
    // Pump returns only after the frames have reached the callback (checked in the next test), so
    // all four are recorded before Stop.
    ASSERT_TRUE(device->Pump(4));
    chain.control->Stop();

    const auto frames = callback.Frames();
    ASSERT_EQ(frames.size(), 4u);
    // Frames are bottom-up: byte 0 is the bottom-left pixel, the last byte the top-right one (red).
    const int expectedFirst[] = {200, 77, 62, 200};
    // The last byte is the top-right pixel, so file a shows its top half (10) there. The flat
    // images b and c give the same value at both ends.
    const int expectedLast[] = {10, 77, 62, 10};
    for (int i = 0; i < 4; ++i) {
        // Every frame has kFrameBytes, whatever size its image file has (40 x 30, 64 x 48 or 32 x
        // 24).
        EXPECT_EQ(frames[i].length, kFrameBytes);
        EXPECT_EQ(frames[i].firstByte, expectedFirst[i]) << "frame " << i;
        EXPECT_EQ(frames[i].lastByte, expectedLast[i]) << "frame " << i;
        // Delivery happens on a thread of the simulated device, not on the test thread that calls
        // Pump.
        EXPECT_NE(frames[i].thread, std::this_thread::get_id());
    }
    const auto shown = preview.Frames();
    ASSERT_EQ(shown.size(), 4u);
    for (const auto& s : shown) {
        EXPECT_TRUE(s.markedByCallback) << "the preview gets the frame after the callback changed it";
        // The preview runs on the same thread as the callback, after it.
        EXPECT_EQ(s.thread, frames[0].thread);
        EXPECT_EQ(s.width, 640);
        EXPECT_EQ(s.height, 480);
        EXPECT_EQ(s.source, (Rect{0, 0, 640, 480}));
    }
}

// With CountingSource, frame i starts with byte 10 * i. The five frames from two Pump calls must
// read 0, 10, 20, 30, 40, so the frame index carries on across Pump calls instead of restarting.
TEST(SimulatedCamera, CallbackSourceInManualPumpGivesExactFrames)
{
    CSimulatedCapturePort port;
    auto device = port.Plug(SimulatedDeviceConfig::Tarsel());
    device->SetFrameSource(CountingSource());
    device->SetManualPump();
    RecordingCallback callback;
    Chain chain = BuildChain(port, FirstDevice(port), &callback, nullptr);
    EXPECT_FALSE(device->Pump(1, 50ms)) << "nothing streams before Run";
    ASSERT_EQ(chain.control->Run(), kOk);
    ASSERT_TRUE(device->Pump(3));
    EXPECT_EQ(callback.Frames().size(), 3u) << "Pump returns once the frames were delivered";
    ASSERT_TRUE(device->Pump(2));
    chain.control->Stop();
    const auto frames = callback.Frames();
    ASSERT_EQ(frames.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(frames[i].firstByte, 10 * i);
    // FramesDelivered counts across Pump calls: 3 + 2 = 5.
    EXPECT_EQ(device->FramesDelivered(), 5u);
    EXPECT_FALSE(device->Pump(1, 50ms)) << "nothing streams after Stop";
}

// Without SetManualPump or a frame source, the device runs freely at its default rate and sends
// flat grey 128.
TEST(SimulatedCamera, FreeRunningStreamStopsDeliveringOnStop)
{
    CSimulatedCapturePort port;
    auto device = port.Plug(SimulatedDeviceConfig::Mirel2());
    RecordingCallback callback;
    Chain chain = BuildChain(port, FirstDevice(port), &callback, nullptr);
    ASSERT_EQ(chain.control->Run(), kOk);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(callback.WaitFor(6));
    // About 30 frames a second: six frames take at least five periods.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    // After StopWhenReady no frame may arrive: the count taken right after it must still hold 100
    // ms later, and the device must report no active stream.
    chain.control->StopWhenReady();
    const std::size_t count = callback.Frames().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(callback.Frames().size(), count);
    EXPECT_EQ(device->ActiveStreams(), 0);
    EXPECT_EQ(callback.Frames()[0].firstByte, 128) << "flat grey by default";
}

// The callback sleeps 100 ms on the device thread, and Stop is called while it is inside. finished
// must already be true when Stop returns, so Stop blocks until the callback in flight has ended.
TEST(SimulatedCamera, StopWaitsForTheCallbackInFlight)
{
    CSimulatedCapturePort port;
    auto device = port.Plug(SimulatedDeviceConfig::Mirel2());
    device->SetManualPump();
    RecordingCallback callback;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    callback.onFrame = [&] {
        entered = true;
        std::this_thread::sleep_for(100ms);
        finished = true;
    };
    Chain chain = BuildChain(port, FirstDevice(port), &callback, nullptr);
    ASSERT_EQ(chain.control->Run(), kOk);
    // Pump runs on its own thread because it does not return until the frame is delivered, and the
    // test thread must stay free to call Stop in the meantime.
    std::thread pump([&] { device->Pump(1); });
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!entered && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(entered);
    chain.control->Stop();
    EXPECT_TRUE(finished);
    pump.join();
    const auto calls = port.Calls();
    // The port records graph calls by name. Stop must be the last one recorded, so nothing reaches
    // the port after Stop has returned.
    EXPECT_EQ(calls.back(), "Stop");
}

// SetFreeRunning(5ms) gives a fast stream, so WaitFor returns quickly. The frame size is changed
// after BuildChain but before Run, and the callback then receives 320 * 240 * 3 = 230400 bytes
// while the preview reports width 320.
TEST(SimulatedCamera, WrongSizeFramesAndStallsOnRequest)
{
    CSimulatedCapturePort port;
    auto device = port.Plug(SimulatedDeviceConfig::Mirel2());
    device->SetFreeRunning(5ms);
    RecordingCallback callback;
    RecordingPreview preview;
    Chain chain = BuildChain(port, FirstDevice(port), &callback, &preview);
    device->SetFrameSize(320, 240);
    ASSERT_EQ(chain.control->Run(), kOk);
    ASSERT_TRUE(callback.WaitFor(2));
    EXPECT_EQ(callback.Frames()[0].length, 320 * 240 * 3);
    EXPECT_EQ(preview.Frames()[0].width, 320);

    // A stalled device keeps its stream open (ActiveStreams stays 1) but sends nothing. After
    // SetStalled(false), frames resume and at least three more must arrive.
    device->SetStalled(true);
    const std::size_t stalledAt = callback.Frames().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(callback.Frames().size(), stalledAt) << "a stalled device sends nothing";
    EXPECT_EQ(device->ActiveStreams(), 1) << "but it still streams";
    device->SetStalled(false);
    EXPECT_TRUE(callback.WaitFor(stalledAt + 3));
    chain.control->Stop();
}

// Enumeration lists devices in plug order. A copy of the first entry and an extension control
// fetched before the unplug are kept. Afterwards the control answers kDeviceNotConnected,
// BindCaptureFilter on the old entry gives null, and enumeration lists only the remaining device.
// A device plugged again is new and is listed last.
TEST(SimulatedCamera, PlugAndUnplugAtRunTime)
{
    CSimulatedCapturePort port;
    auto mirel = port.Plug(SimulatedDeviceConfig::Mirel2());
    auto tarsel = port.Plug(SimulatedDeviceConfig::Tarsel());
    std::vector<DeviceEntry> devices;
    ASSERT_EQ(port.EnumerateVideoInputs(&devices), kOk);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_NE(devices[0].devicePath.find("vid_0ac8&pid_3631"), std::string::npos);
    EXPECT_NE(devices[1].devicePath.find("vid_0ac8&pid_3630"), std::string::npos);
    const DeviceEntry mirelEntry = devices[0];

    mirel->SetFreeRunning(5ms);
    RecordingCallback callback;
    Chain chain = BuildChain(port, mirelEntry, &callback, nullptr);
    // The control is fetched while the device is present, so it can still be called after the
    // unplug.
    auto control = chain.capture->QueryExtensionControl();
    ASSERT_TRUE(control);
    ASSERT_EQ(chain.control->Run(), kOk);
    ASSERT_TRUE(callback.WaitFor(2));

    port.Unplug(mirel);
    const std::size_t count = callback.Frames().size();
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(callback.Frames().size(), count) << "an unplugged camera sends nothing";
    KspNode request;
    // The same byte-command get on node 2 succeeds on a present device in the next test, so here
    // the unplug is the only reason for the refusal.
    request.property = {kByteCommandPropertySet, 5, kPropertyTopology | kPropertyGet};
    request.nodeId = 2;
    std::uint8_t data[4] = {};
    EXPECT_EQ(control->KsProperty(&request, sizeof request, data, 4, nullptr), kDeviceNotConnected);
    ASSERT_EQ(port.EnumerateVideoInputs(&devices), kOk);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].node, tarsel->Id());
    EXPECT_EQ(port.BindCaptureFilter(mirelEntry), nullptr);
    chain.control->Stop();

    auto again = port.Plug(SimulatedDeviceConfig::Mirel2());
    ASSERT_EQ(port.EnumerateVideoInputs(&devices), kOk);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].node, again->Id()) << "a plugged device joins at the end";
}

// In the byte-command bank, property id 5 on node 2 carries four bytes. A set starting 0xA0
// latches an address sent low byte first, and a following get returns the latched bytes with the
// value in byte 3. A set starting 0xA1 stores byte 3 at the address and is logged in Writes; for
// example {0xA1, 0xFF, 0x0F, 0x07} writes 0x07 to 0x0FFF.
TEST(SimulatedCamera, ByteCommandBankAnswersReadsAndLogsWrites)
{
    CSimulatedCapturePort port;
    auto device = port.Plug(SimulatedDeviceConfig::Mirel2("CVRNM123"));
    auto control = port.BindCaptureFilter(FirstDevice(port))->QueryExtensionControl();
    ASSERT_TRUE(control);
    auto call = [&](std::uint32_t flags, std::array<std::uint8_t, 4> data, std::uint32_t node = 2,
                    Guid set = kByteCommandPropertySet) {
        KspNode request;
        request.property = {set, 5, kPropertyTopology | flags};
        request.nodeId = node;
        // returned starts at 99, so the check below proves that KsProperty wrote the byte count.
        std::uint32_t returned = 99;
        const HResult hr = control->KsProperty(&request, sizeof request, data.data(), 4, &returned);
        // data is a by-value copy, so the returned array holds what KsProperty wrote into it.
        return std::make_tuple(hr, data, returned);
    };

    // Latch 0x0C61, then read: {0xA0, low, high, value}.
    EXPECT_EQ(std::get<0>(call(kPropertySet, {0xA0, 0x61, 0x0C, 0})), kOk);
    // The serial's characters sit at 0x0C60 upwards (see readSerial below), so address 0x0C61
    // holds the second character, 'V'.
    auto [hr, answer, returned] = call(kPropertyGet, {0, 0, 0, 0});
    EXPECT_EQ(hr, kOk);
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(answer, (std::array<std::uint8_t, 4>{0xA0, 0x61, 0x0C, 'V'}));

    EXPECT_EQ(std::get<0>(call(kPropertySet, {0xA1, 0xFF, 0x0F, 0x07})), kOk);
    EXPECT_EQ(device->Register(0x0FFF), 0x07);
    ASSERT_EQ(device->Writes().size(), 1u);
    EXPECT_EQ(device->Writes()[0].address, 0x0FFF);
    EXPECT_EQ(device->Writes()[0].value, 0x07);

    // Each row is a request the control must refuse: get and set together, a node other than 2,
    // and the address-data property set, which this device does not answer.
    struct Refused {
        std::uint32_t flags;
        std::uint32_t node;
        Guid set;
        HResult result;
    } refused[] = {
        {kPropertyGet | kPropertySet, 2, kByteCommandPropertySet, kInvalidArgument},
        {kPropertyGet, 1, kByteCommandPropertySet, kNotFound},  // not the extension unit
        {kPropertyGet, 2, kAddressDataPropertySet, kNotFound},  // the other protocol
    };
    for (const auto& r : refused) EXPECT_EQ(std::get<0>(call(r.flags, {0, 0, 0, 0}, r.node, r.set)), r.result);

    // With writes ignored, the set still returns kOk and is logged, but it is marked not applied
    // and the register keeps 0x07.
    device->SetIgnoreWrites(true);
    EXPECT_EQ(std::get<0>(call(kPropertySet, {0xA1, 0xFF, 0x0F, 0x11})), kOk);
    EXPECT_EQ(device->Register(0x0FFF), 0x07) << "ignored";
    EXPECT_FALSE(device->Writes().back().applied);

    // The predicate sees each request with its data. Here it fails only sets whose command byte is
    // 0xA1, so the latch that follows (0xA0) still succeeds and is logged with kOk.
    device->SetPropertyFault([](const KspNode& request, const std::vector<std::uint8_t>& data) {
        return (request.property.flags & kPropertySet) && data[0] == 0xA1;
    });
    EXPECT_EQ(std::get<0>(call(kPropertySet, {0xA1, 0xFF, 0x0F, 0x01})), kFail);
    EXPECT_EQ(std::get<0>(call(kPropertySet, {0xA0, 0x60, 0x0C, 0})), kOk);
    EXPECT_EQ(device->PropertyCalls().back().result, kOk);

    // A serial number not yet ready reads as zeros for one full pass.
    device->SetUntaggedSerialReads(1);
    auto readSerial = [&] {
        std::string text;
        for (int i = 0; i < kSerialLength; ++i) {
            call(kPropertySet, {0xA0, static_cast<std::uint8_t>(0x60 + i), 0x0C, 0});
            const auto value = std::get<1>(call(kPropertyGet, {0, 0, 0, 0}))[3];
            // Zero bytes are dropped instead of appended, so the zero-filled first pass yields an
            // empty string.
            if (value) text.push_back(static_cast<char>(value));
        }
        return text;
    };
    EXPECT_EQ(readSerial(), "");
    EXPECT_EQ(readSerial(), "CVRNM123");
}

// In the address-data bank, property id 8 holds the address and id 10 the value, both as two bytes
// with the low byte first. Register 0xC30E set to 0x0104 reads back as {0x04, 0x01}. Writing
// {0x07, 0x00} through id 10 stores 0x0007, and id 8 still reads the latched address. Only the id
// 10 set is logged as a write; SetRegister is not.
TEST(SimulatedCamera, AddressDataBankIsLittleEndian)
{
    CSimulatedCapturePort port;
    auto device = port.Plug(SimulatedDeviceConfig::Vextor3());
    auto control = port.BindCaptureFilter(FirstDevice(port))->QueryExtensionControl();
    ASSERT_TRUE(control);
    auto call = [&](std::uint32_t id, std::uint32_t flags, std::array<std::uint8_t, 2> data) {
        KspNode request;
        request.property = {kAddressDataPropertySet, id, kPropertyTopology | flags};
        request.nodeId = 2;
        EXPECT_EQ(control->KsProperty(&request, sizeof request, data.data(), 2, nullptr), kOk);
        return data;
    };
    device->SetRegister(0xC30E, 0x0104);
    call(8, kPropertySet, {0x0E, 0xC3});
    EXPECT_EQ(call(10, kPropertyGet, {0, 0}), (std::array<std::uint8_t, 2>{0x04, 0x01}));
    call(10, kPropertySet, {0x07, 0x00});
    EXPECT_EQ(device->Register(0xC30E), 0x0007);
    EXPECT_EQ(call(8, kPropertyGet, {0, 0}), (std::array<std::uint8_t, 2>{0x0E, 0xC3}));
    ASSERT_EQ(device->Writes().size(), 1u);
    EXPECT_EQ(device->Writes()[0].address, 0xC30E);
}

// FailOnce makes the named step fail on its next call only, and the retry succeeds. LiveObjects
// counts the graph, media control and capture filter held inside the block (3) and drops to 0 once
// they go out of scope. Run before anything is rendered answers kUnexpected, and AddFilter with
// null answers kPointer.
TEST(SimulatedPort, InjectedFailuresAndLiveObjects)
{
    CSimulatedCapturePort port;
    port.Plug(SimulatedDeviceConfig::Mirel2());
    port.FailOnce(GraphStep::CreateFilterGraph);
    EXPECT_EQ(port.CreateFilterGraph(), nullptr);
    {
        auto graph = port.CreateFilterGraph();
        ASSERT_TRUE(graph) << "a failure happens once";
        port.FailOnce(GraphStep::QueryMediaControl);
        EXPECT_EQ(graph->QueryMediaControl(), nullptr);
        auto control = graph->QueryMediaControl();
        auto capture = port.BindCaptureFilter(FirstDevice(port));
        EXPECT_EQ(port.LiveObjects(), 3);
        port.FailOnce(GraphStep::AddCaptureFilter);
        EXPECT_EQ(graph->AddFilter(capture, "Video Capture"), kFail);
        EXPECT_EQ(graph->AddFilter(capture, "Video Capture"), kOk);
        EXPECT_EQ(graph->AddFilter(nullptr, "none"), kPointer);
        EXPECT_EQ(control->Run(), kUnexpected) << "nothing rendered yet";
    }
    EXPECT_EQ(port.LiveObjects(), 0);
    std::vector<DeviceEntry> devices;
    port.FailOnce(GraphStep::EnumerateVideoInputs);
    EXPECT_EQ(port.EnumerateVideoInputs(&devices), kFail);
}

// A simulated camera may serve a whole demo or development session: its records keep only the latest lines.
TEST(SimulatedPort, CallRecordsKeepOnlyTheLatestLines)
{
    // kCallLimit + 5 notes push out the five oldest, so the record starts at "call 5" and ends
    // with the last note made.
    CGraphHooks hooks;
    const std::size_t total = CGraphHooks::kCallLimit + 5;
    for (std::size_t i = 0; i < total; ++i) hooks.Note("call " + std::to_string(i));
    const std::vector<std::string> calls = hooks.Calls();
    ASSERT_EQ(calls.size(), CGraphHooks::kCallLimit);
    EXPECT_EQ(calls.front(), "call 5");
    EXPECT_EQ(calls.back(), "call " + std::to_string(total - 1));
}

// Settings select the simulated camera: camera sim, simDevice tarsel and a folder of frames give a
// device whose path contains pid_3630 and whose first frame is the folder's flat grey 61. The
// table then checks other device names: none plugs nothing, while an unreadable frame path or an
// unknown name still plugs one device.
TEST(CaptureSettings, ChooseTheSimulatedCameraAndItsFrames)
{
    TempFolder folder;
    WriteGreyPng(folder.path / "eye.png", 64, 48, 61, 61);

    CaptureSettings settings;
    settings.camera = "sim";
    settings.simDevice = "tarsel";
    settings.simFrames = folder.path.string();
    auto port = MakeCapturePortFromSettings(settings);
    RecordingCallback callback;
    {
        Chain chain = BuildChain(*port, FirstDevice(*port), &callback, nullptr);
        EXPECT_NE(FirstDevice(*port).devicePath.find("pid_3630"), std::string::npos);
        ASSERT_EQ(chain.control->Run(), kOk);
        ASSERT_TRUE(callback.WaitFor(1));
        chain.control->Stop();
    }
    EXPECT_EQ(callback.Frames()[0].firstByte, 61);

    struct Row {
        const char* device;
        const char* frames;
        std::size_t devices;
        const char* pid;
    } rows[] = {
        {"none", "", 0, nullptr},
        {"vextor3", "", 1, "pid_5608"},
        {"mirel2", "/no/such/file.png", 1, "pid_3631"},  // unreadable frames: flat grey, no throw
        {"unknown", "synthetic:x", 1, "pid_3631"},      // unknown names: the defaults
    };
    for (const auto& r : rows) {
        settings.simDevice = r.device;
        settings.simFrames = r.frames;
        auto p = MakeCapturePortFromSettings(settings);
        std::vector<DeviceEntry> devices;
        ASSERT_EQ(p->EnumerateVideoInputs(&devices), kOk);
        ASSERT_EQ(devices.size(), r.devices) << r.device;
        if (r.pid) {
            EXPECT_NE(devices[0].devicePath.find(r.pid), std::string::npos) << r.device;
        }
    }
}

// Each row sets one CaptureSettings field, interprets it and reads one field back as an int. A
// value is taken only when the whole text is valid: spaces, other case, exponents, signs or
// out-of-range numbers fall back to the default and give exactly one trace line. An empty value
// takes the default without a line. FPS accepts 0 to 1000 with default 30, and the offset accepts
// 0 to 3.
TEST(CaptureSettings, ValuesAreTakenOnlyWhenTheWholeTextIsUsable)
{
    // `read` gives the interpreted value as a number; `traced` whether one line names the variable.
    struct Row {
        const char* variable;
        std::string value;
        int expected;
        bool traced;
    };
    const auto fps = [](const CaptureChoices& c) { return c.simFps; };
    const auto luma = [](const CaptureChoices& c) { return static_cast<int>(c.luma); };
    const auto camera = [](const CaptureChoices& c) { return static_cast<int>(c.camera); };
    const auto device = [](const CaptureChoices& c) { return static_cast<int>(c.simDevice); };
    // An unset offset means random and reads as -1, which no accepted offset (0 to 3) can equal.
    const auto offset = [](const CaptureChoices& c) { return c.simOffset ? static_cast<int>(*c.simOffset) : -1; };
    const int random = -1;
    const int full = static_cast<int>(LumaRange::Full), limited = static_cast<int>(LumaRange::Limited);
    const int autoCamera = static_cast<int>(CameraBackend::Auto), sim = static_cast<int>(CameraBackend::Simulated);
    const int mirel2 = static_cast<int>(SimulatedModel::Mirel2), none = static_cast<int>(SimulatedModel::None);
    const struct {
        Row row;
        std::function<void(CaptureSettings&, const std::string&)> set;
        std::function<int(const CaptureChoices&)> read;
    } rows[] = {
        {{"IRIS_SIM_FPS", "30", 30, false}, [](auto& s, auto& v) { s.simFps = v; }, fps},
        {{"IRIS_SIM_FPS", "0", 0, false}, [](auto& s, auto& v) { s.simFps = v; }, fps},
        {{"IRIS_SIM_FPS", "1", 1, false}, [](auto& s, auto& v) { s.simFps = v; }, fps},
        {{"IRIS_SIM_FPS", "1000", 1000, false}, [](auto& s, auto& v) { s.simFps = v; }, fps},
        {{"IRIS_SIM_FPS", "", 30, false}, [](auto& s, auto& v) { s.simFps = v; }, fps},
        {{"IRIS_SIM_FPS", "1e3", 30, true}, [](auto& s, auto& v) { s.simFps = v; }, fps},
        {{"IRIS_SIM_FPS", " 7x", 30, true}, [](auto& s, auto& v) { s.simFps = v; }, fps},
        {{"IRIS_SIM_FPS", " 7", 30, true}, [](auto& s, auto& v) { s.simFps = v; }, fps},
        {{"IRIS_SIM_FPS", "-5", 30, true}, [](auto& s, auto& v) { s.simFps = v; }, fps},
        {{"IRIS_SIM_FPS", "junk", 30, true}, [](auto& s, auto& v) { s.simFps = v; }, fps},
        {{"IRIS_SIM_FPS", "1001", 30, true}, [](auto& s, auto& v) { s.simFps = v; }, fps},
        {{"IRIS_SIM_FPS", std::string(40, '9'), 30, true}, [](auto& s, auto& v) { s.simFps = v; }, fps},
        {{"IRIS_V4L2_LUMA", "limited", limited, false}, [](auto& s, auto& v) { s.v4l2Luma = v; }, luma},
        {{"IRIS_V4L2_LUMA", "full", full, false}, [](auto& s, auto& v) { s.v4l2Luma = v; }, luma},
        {{"IRIS_V4L2_LUMA", "", full, false}, [](auto& s, auto& v) { s.v4l2Luma = v; }, luma},
        {{"IRIS_V4L2_LUMA", "junk", full, true}, [](auto& s, auto& v) { s.v4l2Luma = v; }, luma},
        {{"IRIS_V4L2_LUMA", "Limited", full, true}, [](auto& s, auto& v) { s.v4l2Luma = v; }, luma},
        {{"IRIS_V4L2_LUMA", "limited ", full, true}, [](auto& s, auto& v) { s.v4l2Luma = v; }, luma},
        {{"IRIS_CAMERA", "sim", sim, false}, [](auto& s, auto& v) { s.camera = v; }, camera},
        {{"IRIS_CAMERA", "", autoCamera, false}, [](auto& s, auto& v) { s.camera = v; }, camera},
        {{"IRIS_CAMERA", " sim", autoCamera, true}, [](auto& s, auto& v) { s.camera = v; }, camera},
        {{"IRIS_CAMERA", "0", autoCamera, true}, [](auto& s, auto& v) { s.camera = v; }, camera},
        {{"IRIS_SIM_DEVICE", "none", none, false}, [](auto& s, auto& v) { s.simDevice = v; }, device},
        {{"IRIS_SIM_DEVICE", "", mirel2, false}, [](auto& s, auto& v) { s.simDevice = v; }, device},
        {{"IRIS_SIM_DEVICE", "NONE", mirel2, true}, [](auto& s, auto& v) { s.simDevice = v; }, device},
        {{"IRIS_SIM_DEVICE", "-5", mirel2, true}, [](auto& s, auto& v) { s.simDevice = v; }, device},
        {{"IRIS_SIM_OFFSET", "", random, false}, [](auto& s, auto& v) { s.simOffset = v; }, offset},
        {{"IRIS_SIM_OFFSET", "0", 0, false}, [](auto& s, auto& v) { s.simOffset = v; }, offset},
        {{"IRIS_SIM_OFFSET", "3", 3, false}, [](auto& s, auto& v) { s.simOffset = v; }, offset},
        {{"IRIS_SIM_OFFSET", "4", random, true}, [](auto& s, auto& v) { s.simOffset = v; }, offset},
        {{"IRIS_SIM_OFFSET", "-1", random, true}, [](auto& s, auto& v) { s.simOffset = v; }, offset},
        {{"IRIS_SIM_OFFSET", "1 ", random, true}, [](auto& s, auto& v) { s.simOffset = v; }, offset},
        {{"IRIS_SIM_OFFSET", std::string(40, '9'), random, true}, [](auto& s, auto& v) { s.simOffset = v; }, offset},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.row.variable) + "=\"" + r.row.value + "\"");
        CaptureSettings settings;
        r.set(settings, r.row.value);
        std::vector<std::string> lines;
        // The sink is installed only around InterpretCaptureSettings and cleared right after, so
        // only lines from this call are counted.
        Platform::SetTraceSink([&](const std::string& line) { lines.push_back(line); });
        const CaptureChoices choices = InterpretCaptureSettings(settings);
        Platform::SetTraceSink({});
        EXPECT_EQ(r.read(choices), r.row.expected);
        ASSERT_EQ(lines.size(), r.row.traced ? 1u : 0u);
        if (r.row.traced) {
            // rfind at position 0 checks that the line begins with the prefix.
            EXPECT_EQ(lines[0].rfind(std::string("capture: ") + r.row.variable + " \"", 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find("not used"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("default"), std::string::npos) << lines[0];
        }
    }
}

// Three bad values go into one port. The port still gets the default single device (pid_3631), and
// each bad value is traced once, in the order device, fps, frames.
TEST(CaptureSettings, APortMadeFromJunkValuesIsTheDefaultOneAndSaysWhyOncePerValue)
{
    CaptureSettings settings;
    settings.camera = "sim";
    settings.simDevice = "junk";
    settings.simFps = "1e3";
    settings.simFrames = "synthetic:1e3";
    std::vector<std::string> lines;
    Platform::SetTraceSink([&](const std::string& line) { lines.push_back(line); });
    auto port = MakeCapturePortFromSettings(settings);
    Platform::SetTraceSink({});
    std::vector<DeviceEntry> devices;
    ASSERT_EQ(port->EnumerateVideoInputs(&devices), kOk);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_NE(devices[0].devicePath.find("pid_3631"), std::string::npos);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("IRIS_SIM_DEVICE \"junk\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("IRIS_SIM_FPS \"1e3\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("IRIS_SIM_FRAMES \"synthetic:1e3\""), std::string::npos) << lines[2];
}

// synthetic:N names eye N, and the frame index picks the capture: frame 1 of synthetic:5 equals
// MakeSyntheticEye(CaptureOf(5, 1)), and plain synthetic means eye 1. The number must be a plain
// decimal that fits in 32 unsigned bits: 0 and 4294967295 pass, while an empty number, letters, a
// sign, spaces, an exponent or 4294967296 throw invalid_argument.
TEST(CaptureSettings, SyntheticFramesShowTheEyeTheSettingNames)
{
    namespace ts = Corvane::testsupport;
    SourceImage second;
    ASSERT_TRUE(FrameSourceFromSetting("synthetic:5")(1, second));
    EXPECT_EQ(second.pixels, ts::MakeSyntheticEye(ts::CaptureOf(5, 1)).pixels) << "the default run's second frame";
    SourceImage first;
    ASSERT_TRUE(FrameSourceFromSetting("synthetic")(0, first));
    EXPECT_EQ(first.pixels, ts::MakeSyntheticEye(ts::CaptureOf(1, 0)).pixels) << "eye 1 when none is named";
    for (const char* bad : {"synthetic:", "synthetic:x", "synthetic:-1", "synthetic:4294967296", "synthetic:1e3",
                            "synthetic: 7x", "synthetic:+5", "synthetic:7 ", "synthetic:99999999999999999999999"})
        EXPECT_THROW(FrameSourceFromSetting(bad), std::invalid_argument) << bad;
    for (const char* good : {"synthetic:0", "synthetic:4294967295"}) EXPECT_NO_THROW(FrameSourceFromSetting(good)) << good;
    // An empty file list throws invalid_argument, while a file that cannot be read throws
    // runtime_error.
    EXPECT_THROW(MakeImageFileFrameSource({}), std::invalid_argument);
    EXPECT_THROW(MakeImageFileFrameSource({"/no/such/file.png"}), std::runtime_error);
}

// Nothing stands in for the camera unless it is chosen, and the simulated camera is taken only where the
// development settings allow it: otherwise the port has no device, and a trace line says why.
TEST(CaptureSettings, NoCameraRatherThanAStandIn)
{
    // If a real V4L2 device is present, the V4L2 rows skip their trace check, since no "no camera
    // found" line is then expected.
    const bool realCamera = !CV4l2CapturePort().Devices().empty();
    // Choosing sim always yields the simulated port; when it is not allowed, that port has no
    // device and a line explains why. Every other choice yields the V4L2 port.
    const struct {
        const char* camera;
        bool allowed;
        bool simulated;     // the simulated port, else V4L2
        std::size_t devices;  // of the simulated port
        const char* traced;
    } rows[] = {
        {"sim", true, true, 1, nullptr},
        {"sim", false, true, 0,
         "capture: IRIS_CAMERA=sim not honoured: the simulated camera is not allowed here (not allowed by the test); "
         "no camera\n"},
        {"", true, false, 0, "capture: no camera found"},
        {"auto", true, false, 0, "capture: no camera found"},
        {"v4l2", true, false, 0, "capture: no camera found"},
        {"v4l2", false, false, 0, "capture: no camera found"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string("IRIS_CAMERA=") + r.camera + (r.allowed ? ", allowed" : ", not allowed"));
        // Sets, for this row only, whether the development environment allows the simulated
        // camera.
        DevelopmentEnvironmentForTest development(r.allowed);
        CaptureSettings settings;
        settings.camera = r.camera;
        settings.simFrames = "synthetic:5";
        std::vector<std::string> lines;
        Platform::SetTraceSink([&](const std::string& line) { lines.push_back(line); });
        const std::shared_ptr<ICapturePort> port = MakeCapturePortFromSettings(settings);
        Platform::SetTraceSink({});
        auto simulated = std::dynamic_pointer_cast<CSimulatedCapturePort>(port);
        ASSERT_EQ(simulated != nullptr, r.simulated);
        ASSERT_EQ(std::dynamic_pointer_cast<CV4l2CapturePort>(port) != nullptr, !r.simulated);
        if (simulated) {
            EXPECT_EQ(simulated->Devices().size(), r.devices);
        }
        // Rows without an expected line, and V4L2 rows on a machine with a camera, skip the line
        // check. The others expect exactly one line that starts with the given text.
        if (!r.traced || (!r.simulated && realCamera)) continue;
        const auto saying = [&](const std::string& line) { return line.rfind(r.traced, 0) == 0; };
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), saying), 1) << ::testing::PrintToString(lines);
    }
}

// Image files for the simulated camera go through the image library's reader: only regular files, sizes
// checked, a bad file refused with its name and reason, never a hang on a FIFO.
TEST(CaptureSettings, ImageFilesAreCheckedAndBadOnesNamed)
{
    TempFolder folder;
    WriteGreyPng(folder.path / "a.png", 40, 30, 10, 200);
    const std::filesystem::path fifo = folder.path / "fifo.png";
    // mkfifo creates a named pipe with an image extension. Opening a FIFO for reading blocks until
    // a writer appears, so the listing must leave it out by file type, not by name.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> listed = ImageFilesFromSetting(folder.path.string());
    ASSERT_EQ(listed, std::vector<std::string>{(folder.path / "a.png").string()}) << "the FIFO is not listed";

    // Each bad file is written into the folder next to a.png and removed afterwards, so the thrown
    // error concerns that file alone. The message must begin with the file's path and a colon and
    // must contain the reason.
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } bad[] = {
        {"rle.bmp", Corvane::testsupport::BmpWithRle8DeltasOutside(), "BMP image: only PNG and binary PGM"},
        {"lzw.gif", Corvane::testsupport::GifWithLzwCodeSize13(), "GIF image: only PNG and binary PGM"},
        {"huge.png", Corvane::testsupport::PngClaimingSize(100000, 100000), "100000 x 100000, larger than 4096 x 4096"},
        {"huge.pgm", Corvane::testsupport::PgmHeaderClaimingHugeSize(), "30000 x 30000, larger than 4096 x 4096"},
        {"short.png", Corvane::testsupport::PngClaimingSize(64, 48), "damaged PNG"},
    };
    for (const auto& b : bad) {
        const std::filesystem::path file = folder.path / b.name;
        WriteBytes(file, b.bytes);
        try {
            FrameSourceFromSetting(folder.path.string());
            ADD_FAILURE() << b.name << " was taken";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(file.string() + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(b.reason), std::string::npos) << what;
        }
        std::filesystem::remove(file);
    }
    // A FIFO named directly in the list is refused by file type, with exactly the path followed by
    // ": not a regular file".
    try {
        MakeImageFileFrameSource({(folder.path / "a.png").string(), fifo.string()});
        ADD_FAILURE() << "a FIFO was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), fifo.string() + ": not a regular file");
    }

    // A port made from such a setting still works: the device keeps its own frames.
    WriteBytes(folder.path / "rle.bmp", Corvane::testsupport::BmpWithRle8DeltasOutside());
    // MakeCapturePortFromSettings does not throw on a folder holding a bad file; it still plugs
    // one simulated device.
    CaptureSettings settings;
    settings.camera = "sim";
    settings.simFrames = folder.path.string();
    auto port = MakeCapturePortFromSettings(settings);
    std::vector<DeviceEntry> devices;
    ASSERT_EQ(port->EnumerateVideoInputs(&devices), kOk);
    EXPECT_EQ(devices.size(), 1u);
}

// SetCapturePort replaces the process-wide port returned by CurrentCapturePort. The test resets it
// to null so later tests do not inherit this port.
TEST(CaptureSettings, TheProcessWidePortCanBeReplaced)
{
    auto port = std::make_shared<CSimulatedCapturePort>();
    SetCapturePort(port);
    EXPECT_EQ(CurrentCapturePort(), port);
    SetCapturePort(nullptr);
}
