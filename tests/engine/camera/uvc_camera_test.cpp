/*
 * Exercises the UVC camera engine against a simulated capture port. Each test plugs simulated
 * devices, drives device lookup, Open, Run and Close on a test camera, and checks the port's
 * recorded graph calls, its live-object count, the devices' property calls and the frames
 * delivered. The fixture supplies `port`, which also injects one-shot failures through FailOnce.
 * The order under test is Open (graph objects made, kGraphMade), then Run (device bound, capture
 * path built and started, kGraphRunning), then Close, after which every object the port counted
 * must be released. The last two tests check CImageGrabber on its own, without a port.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_test_support.h"
#include "engine/camera/device_detection.h"
#include "engine/camera/image_grabber.h"
#include "engine/camera/byte_register_models.h"
#include "platform/capture/synthetic_frame_source.h"
#include "testsupport/synthetic_eye.h"

using namespace CameraTest;
using namespace std::chrono_literals;

namespace {

// A four-byte write of the byte-register command protocol (control 5).
ExtensionUnitRequest ByteCommandRequest(std::uint8_t (&data)[4])
{
    // `data` stores the address of the caller's array, so a Get answer is written back into that
    // array and the array must outlive the request.
    ExtensionUnitRequest request;
    request.propertySet = kByteCommandPropertySet;
    // The device later reports this selector as property id 5.
    request.controlSelector = 5;
    request.data = data;
    request.length = 4;
    return request;
}

// Takes the config by value and returns the changed copy, so a preset can be wrapped inline inside
// a device list.
SimulatedDeviceConfig Unreadable(SimulatedDeviceConfig c)
{
    c.pathReadable = false;
    return c;
}

}  // namespace

using FindDeviceTest = SimulatedPortTest;

TEST_F(FindDeviceTest, CaseInsensitiveSubstringsAndTheFirstMatch)
{
    // Each row plugs its devices in order. FindDevice must return the zero-based index of the
    // first device whose path contains both texts in any letter case, or -1 if none does.
    struct Row {
        const char* name;
        std::vector<SimulatedDeviceConfig> devices;
        const char* pid;
        const char* vid;
        bool enumerationFails;
        int expected;
    };
    // In the unreadable row, index 0 cannot be read and the Tarsel at index 1 does not match these
    // texts (see the VID-alone row), so the answer is 2: a skipped device still takes up an index.
    const std::vector<Row> rows = {
        {"lower-case path, upper-case texts",
         {SimulatedDeviceConfig::Plain("\\\\?\\usb#vid_0ac8&pid_3631&mi_00#6&1#video")}, "PID_3631", "VID_0AC8", false,
         0},
        {"upper-case path, lower-case texts", {SimulatedDeviceConfig::Plain("\\\\?\\USB#VID_0AC8&PID_3631#X")},
         "pid_3631", "vid_0ac8", false, 0},
        {"a VID prefix matches longer VIDs", {SimulatedDeviceConfig::Vextor3()}, "pid_5608", "vid_058", false, 0},
        {"the first of two matching devices",
         {SimulatedDeviceConfig::Tarsel(), SimulatedDeviceConfig::Mirel2(), SimulatedDeviceConfig::Mirel2()},
         "pid_3631", "vid_0AC8", false, 1},
        {"an unreadable path is skipped but counted",
         {Unreadable(SimulatedDeviceConfig::Mirel2()), SimulatedDeviceConfig::Tarsel(), SimulatedDeviceConfig::Mirel2()},
         "pid_3631", "vid_0AC8", false, 2},
        {"the PID alone is not enough", {SimulatedDeviceConfig::Plain("usb#vid_1234&pid_3631")}, "pid_3631",
         "vid_0AC8", false, -1},
        {"the VID alone is not enough", {SimulatedDeviceConfig::Tarsel()}, "pid_3631", "vid_0AC8", false, -1},
        {"no devices", {}, "pid_3631", "vid_0AC8", false, -1},
        {"the enumeration fails", {SimulatedDeviceConfig::Mirel2()}, "pid_3631", "vid_0AC8", true, -1},
    };
    for (const auto& row : rows) {
        // SetUp runs again for every row, so each row starts on a fresh port instead of adding to
        // the previous row's devices.
        SetUp();
        for (const auto& d : row.devices) port->Plug(d);
        // The failure is one-shot, so it affects only this row's FindDevice.
        if (row.enumerationFails) port->FailOnce(GraphStep::EnumerateVideoInputs);
        EXPECT_EQ(FindDevice(row.pid, row.vid), row.expected) << row.name;
    }
}

using UvcCameraTest = SimulatedPortTest;

TEST_F(UvcCameraTest, BindDeviceTakesTheFirstUsableMatch)
{
    // Each variant is a Mirel2, which matches the texts, with one thing BindDevice needs taken
    // away.
    auto noTopology = SimulatedDeviceConfig::Mirel2();
    noTopology.hasTopology = false;
    auto noControl = SimulatedDeviceConfig::Mirel2();
    noControl.extensionControlAvailable = false;
    auto noUnit = SimulatedDeviceConfig::Mirel2();
    // With no DevSpecific node this device has no extension unit, and per its row the search stops
    // here rather than moving on to the next Mirel2.
    noUnit.nodeTypes = {kNodeTypeOther, kNodeTypeOther};
    auto unreadableNode = SimulatedDeviceConfig::Mirel2();
    // Node 1 is DevSpecific but cannot be read, so it is skipped and node 2, the next DevSpecific
    // node, is taken; the row therefore expects node 2.
    unreadableNode.nodeTypes = {kNodeTypeOther, kNodeTypeDevSpecific, kNodeTypeDevSpecific};
    unreadableNode.unreadableNodes = {1};

    struct Row {
        const char* name;
        std::vector<SimulatedDeviceConfig> devices;
        HResult result;
        int boundDevice;  // -1: no filter handed back
        std::uint32_t node;
    };
    // kNoNode means no extension-unit node was kept; a row with boundDevice -1 must also leave the
    // filter pointer empty.
    const std::vector<Row> rows = {
        {"two matching devices: the first", {SimulatedDeviceConfig::Mirel2(), SimulatedDeviceConfig::Mirel2()}, kOk, 0, 2},
        {"a device without topology is passed over", {noTopology, SimulatedDeviceConfig::Mirel2()}, kOk, 1, 2},
        {"a device without control is passed over", {noControl, SimulatedDeviceConfig::Mirel2()}, kOk, 1, 2},
        {"a device without extension unit ends the search", {noUnit, SimulatedDeviceConfig::Mirel2()}, kOk, -1,
         CUVCCamera::kNoNode},
        {"an unreadable node type is skipped", {unreadableNode}, kOk, 0, 2},
        {"nothing matches", {SimulatedDeviceConfig::Tarsel()}, kFail, -1, CUVCCamera::kNoNode},
    };
    for (const auto& row : rows) {
        SetUp();
        std::vector<std::shared_ptr<CSimulatedDevice>> devices;
        for (const auto& d : row.devices) devices.push_back(port->Plug(d));
        CTestCamera camera;
        std::shared_ptr<ICaptureFilter> filter;
        // The no-extension-unit row still returns kOk but hands back no filter, so both the result
        // and the pointer are checked.
        EXPECT_EQ(camera.BindDevice("pid_3631", "vid_0AC8", &filter), row.result) << row.name;
        EXPECT_EQ(filter != nullptr, row.boundDevice >= 0) << row.name;
        EXPECT_EQ(camera.ExtensionUnitNode(), row.node) << row.name;
        // Without a bound device there is no control to send through, so the per-device check is
        // skipped.
        if (row.boundDevice < 0) continue;
        // The extension-unit control reaches the bound device and no other.
        std::uint8_t data[4] = {0xA0, 0x60, 0x0C, 0};
        // SetExtensionUnit works right after BindDevice, without Open or Run. It must reach
        // exactly one device: the bound one records one property call and every other device none.
        ExtensionUnitRequest request = ByteCommandRequest(data);
        EXPECT_EQ(camera.SetExtensionUnit(&request), kOk) << row.name;
        for (std::size_t i = 0; i < devices.size(); ++i)
            EXPECT_EQ(devices[i]->PropertyCalls().size(), static_cast<int>(i) == row.boundDevice ? 1u : 0u) << row.name;
    }
}

TEST_F(UvcCameraTest, OpenRunAndCloseWithAPreviewWindow)
{
    // A non-matching device at index 0 pushes the Mirel2 to index 1, which GetDeviceIndex must
    // then report.
    auto device = port->Plug(SimulatedDeviceConfig::Plain("usb#vid_0000&pid_0000"));
    port->Plug(SimulatedDeviceConfig::Mirel2());
    RecordingReceiver receiver;
    RecordingPreview preview;
    CTestCamera camera;
    EXPECT_EQ(camera.GraphState(), CUVCCamera::kGraphClosed);
    ASSERT_TRUE(camera.Open("pid_3631", "vid_0AC8"));
    EXPECT_EQ(camera.GraphState(), CUVCCamera::kGraphMade);
    EXPECT_EQ(camera.GetDeviceIndex(), 1);
    ASSERT_TRUE(camera.Run(&receiver, &preview));
    EXPECT_EQ(camera.GraphState(), CUVCCamera::kGraphRunning);
    // CTestCamera counts LED resets; one Run makes exactly one.
    EXPECT_EQ(camera.ledResets, 1);
    // Close(false) ends the call list with StopWhenReady. The Close(true) used in later tests
    // issues Stop instead.
    camera.Close(false);
    EXPECT_EQ(camera.GraphState(), CUVCCamera::kGraphClosed);
    // Close also clears the device index and the node and releases every counted graph object, so
    // the camera returns to its unopened state.
    EXPECT_EQ(camera.GetDeviceIndex(), -1);
    EXPECT_EQ(camera.ExtensionUnitNode(), CUVCCamera::kNoNode);
    EXPECT_EQ(port->LiveObjects(), 0) << "every graph object released";

    // The order is part of the contract: the grabber gets its callback, media type and buffering
    // before RenderStream routes through it, and the window is placed only after the native size
    // is read. 921600 is 640 x 480 x 3 bytes, and the preview maps the 640 x 480 source onto a 320
    // x 240 target.
    const std::vector<std::string> expected = {
        "SetFiltergraph",
        "AddFilter Video Capture",
        "AddFilter Sample Grabber",
        "SetCallback set 1",
        "SetMediaType video {E436EB7D-524F-11CE-9F53-0020AF0BA770} 921600",
        "SetOneShot 0",
        "SetBufferSamples 1",
        "AddFilter Video Mixing Renderer",
        "SetRenderingMode 2",
        "SetVideoClippingWindow set",
        "RenderStream through grabber",
        "GetNativeVideoSize",
        "SetVideoPosition (0,0,640,480) (0,0,320,240)",
        "Run",
        "StopWhenReady",
        "SetNotifyWindow null 0 0",
    };
    EXPECT_EQ(port->Calls(), expected);
}

TEST_F(UvcCameraTest, RunWithoutPreviewMakesNoWindowLinkAndCloseStopsAtOnce)
{
    port->Plug(SimulatedDeviceConfig::Mirel2());
    RecordingReceiver receiver;
    CTestCamera camera;
    ASSERT_TRUE(camera.Open("pid_3631", "vid_0AC8"));
    ASSERT_TRUE(camera.Run(&receiver, nullptr));
    camera.Close(true);
    const auto calls = port->Calls();
    // With no preview, neither the clipping window nor the video size or position is touched.
    for (const char* absent : {"SetVideoClippingWindow set", "GetNativeVideoSize"})
        EXPECT_EQ(std::count(calls.begin(), calls.end(), absent), 0) << absent;
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("SetVideoPosition", 0) == 0; }),
              0);
    // Close(true) must put Stop immediately before the final recorded call.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "Stop");
}

TEST_F(UvcCameraTest, AnAbsentDeviceCannotBeOpenedAndAnUnopenedCameraCannotRun)
{
    port->Plug(SimulatedDeviceConfig::Tarsel());
    CTestCamera camera;
    EXPECT_FALSE(camera.Open("pid_3631", "vid_0AC8"));
    EXPECT_EQ(camera.GetDeviceIndex(), -1);
    // With no graph open, BuildGraph returns kUnexpected and Run returns false, and the failed
    // Open left no object alive.
    EXPECT_EQ(camera.BuildGraph(nullptr, nullptr), kUnexpected);
    EXPECT_FALSE(camera.Run(nullptr, nullptr));
    EXPECT_EQ(port->LiveObjects(), 0);

    // A device that went away since the last Open leaves no stale index behind.
    auto device = port->Plug(SimulatedDeviceConfig::Mirel2());
    ASSERT_TRUE(camera.Open("pid_3631", "vid_0AC8"));
    EXPECT_EQ(camera.GetDeviceIndex(), 1);
    // After the unplug, the re-Open fails and must reset the index to -1 rather than keep the 1
    // from before.
    port->Unplug(device);
    EXPECT_FALSE(camera.Open("pid_3631", "vid_0AC8"));
    EXPECT_EQ(camera.GetDeviceIndex(), -1);
}

TEST_F(UvcCameraTest, EachFailingOpenStepReleasesEverything)
{
    // Each Open step is failed once on a fresh port. The failed Open must release whatever earlier
    // steps created and keep no node. Because the failure is one-shot, a retry on the same camera
    // must succeed.
    for (GraphStep step : {GraphStep::CreateFilterGraph, GraphStep::CreateCaptureGraphBuilder,
                           GraphStep::QueryMediaControl, GraphStep::QueryMediaEvents}) {
        SetUp();
        port->Plug(SimulatedDeviceConfig::Mirel2());
        CTestCamera camera;
        port->FailOnce(step);
        EXPECT_FALSE(camera.Open("pid_3631", "vid_0AC8")) << GraphStepName(step);
        EXPECT_EQ(port->LiveObjects(), 0) << GraphStepName(step);
        EXPECT_EQ(camera.ExtensionUnitNode(), CUVCCamera::kNoNode);
        EXPECT_TRUE(camera.Open("pid_3631", "vid_0AC8")) << GraphStepName(step) << ": a retry works";
        EXPECT_EQ(camera.GraphState(), CUVCCamera::kGraphMade);
    }
}

TEST_F(UvcCameraTest, EachFailingBuildStepReleasesTheGrabberAndTheControl)
{
    // Every Run step the port can fail, including binding the capture filter and querying topology
    // and the extension control.
    const GraphStep steps[] = {
        GraphStep::SetFiltergraph,   GraphStep::BindCaptureFilter,     GraphStep::QueryTopologyInfo,
        GraphStep::QueryExtensionControl, GraphStep::AddCaptureFilter, GraphStep::AddSampleGrabber,
        GraphStep::CreateVideoRenderer, GraphStep::AddVideoRenderer,  GraphStep::SetRenderingMode,
        GraphStep::SetVideoClippingWindow, GraphStep::RenderStream,   GraphStep::GetNativeVideoSize,
        GraphStep::SetVideoPosition, GraphStep::Run,
    };
    for (GraphStep step : steps) {
        SetUp();
        auto device = port->Plug(SimulatedDeviceConfig::Mirel2());
        // With manual pumping, frames arrive only when the test calls Pump, so the frame count
        // below is exact.
        device->SetManualPump();
        RecordingReceiver receiver;
        RecordingPreview preview;
        CTestCamera camera;
        ASSERT_TRUE(camera.Open("pid_3631", "vid_0AC8"));
        port->FailOnce(step);
        EXPECT_FALSE(camera.Run(&receiver, &preview)) << GraphStepName(step);
        // A failed Run drops back to kGraphMade, releases the grabber filter and the extension
        // control (a Get answers kNoControl), and leaves no stream active on the device.
        EXPECT_EQ(camera.GraphState(), CUVCCamera::kGraphMade) << GraphStepName(step);
        EXPECT_EQ(camera.Grabber().Filter(), nullptr) << GraphStepName(step);
        ExtensionUnitRequest request;
        std::uint8_t data[4] = {};
        request.data = data;
        request.length = 4;
        EXPECT_EQ(camera.GetExtensionUnit(&request), CUVCCamera::kNoControl) << GraphStepName(step);
        EXPECT_EQ(device->ActiveStreams(), 0) << GraphStepName(step);

        // The graph objects of Open stay: a second Run works and frames flow.
        ASSERT_TRUE(camera.Run(&receiver, &preview)) << GraphStepName(step);
        ASSERT_TRUE(device->Pump(1)) << GraphStepName(step);
        EXPECT_EQ(receiver.Lengths().size(), 1u) << GraphStepName(step);
        camera.Close(true);
        // Even after a failed Run, a later successful Run followed by Close must bring the count
        // to zero.
        EXPECT_EQ(port->LiveObjects(), 0) << GraphStepName(step);
    }
}

TEST_F(UvcCameraTest, WithoutAnExtensionUnitTheCameraOpensButCannotRun)
{
    auto noUnit = SimulatedDeviceConfig::Mirel2();
    // The only node is of type Other, so there is no extension unit. Open does not need one and
    // succeeds, but Run fails and the graph stays at kGraphMade.
    noUnit.nodeTypes = {kNodeTypeOther};
    port->Plug(noUnit);
    RecordingReceiver receiver;
    CTestCamera camera;
    EXPECT_TRUE(camera.Open("pid_3631", "vid_0AC8"));
    EXPECT_FALSE(camera.Run(&receiver, nullptr));
    EXPECT_EQ(camera.GraphState(), CUVCCamera::kGraphMade);
}

TEST_F(UvcCameraTest, FramesReachTheReceiverAndThenThePreview)
{
    auto device = port->Plug(SimulatedDeviceConfig::Mirel2());
    device->SetManualPump();
    RecordingReceiver receiver;
    RecordingPreview preview;
    CTestCamera camera;
    ASSERT_TRUE(camera.Open("pid_3631", "vid_0AC8"));
    ASSERT_TRUE(camera.Run(&receiver, &preview));
    ASSERT_TRUE(device->Pump(3));
    // 921600 = 640 x 480 x 3, the only length the grabber passes on.
    EXPECT_EQ(receiver.Lengths(), (std::vector<std::int32_t>{921600, 921600, 921600}));
    const auto shown = preview.Frames();
    ASSERT_EQ(shown.size(), 3u);
    // markedByReceiver on every shown frame means the receiver handled each frame before the
    // preview got it.
    for (const auto& s : shown) EXPECT_TRUE(s.markedByReceiver);

    // Frames of any other size are dropped before the receiver sees them; the preview still shows them.
    device->SetFrameSize(320, 240);
    ASSERT_TRUE(device->Pump(2));
    // 640 x 479 is one row short (920640 bytes) and is also rejected. The receiver keeps its 3
    // frames while the preview shows 3 + 2 + 1 = 6.
    device->SetFrameSize(640, 479);
    ASSERT_TRUE(device->Pump(1));
    EXPECT_EQ(receiver.Lengths().size(), 3u);
    EXPECT_EQ(preview.Frames().size(), 6u);
    camera.Close(true);
    // After Close, Pump returns false because no frame arrives within 50 ms.
    EXPECT_FALSE(device->Pump(1, 50ms));
}

TEST_F(UvcCameraTest, SyntheticEyeFramesReachTheReceiverBottomUp)
{
    namespace ts = Corvane::testsupport;
    auto device = port->Plug(SimulatedDeviceConfig::Mirel2());
    device->SetFrameSource(MakeSyntheticEyeFrameSource(3));
    device->SetManualPump();
    RecordingReceiver receiver;
    RecordingPreview preview;
    CMirel2Camera camera;
    // CMirel2Camera opens with its own PID and VID texts rather than the literals used with
    // CTestCamera.
    ASSERT_TRUE(camera.Open(camera.GetPid(), camera.GetVid()));
    ASSERT_TRUE(camera.Run(&receiver, &preview));
    ASSERT_TRUE(device->Pump(2, 20s)) << "the first frames draw the eye";
    camera.Close(true);

    const auto frame = receiver.LastFrame();
    ASSERT_EQ(frame.size(), 921600u);
    // The expected picture is built from the same source number, 3, that feeds the device.
    const ts::GreyImage eye = ts::MakeSyntheticEye(ts::CaptureOf(3, 1));
    int mismatches = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // The receiver's buffer is bottom-up with 3 bytes per pixel: image row y is buffer row
            // 479 - y. For example, pixel (0, 0) starts at byte 479 * 640 * 3 = 919680, and all
            // three of its bytes must equal the grey value.
            const std::uint8_t* p = &frame[(static_cast<std::size_t>(479 - y) * 640 + x) * 3];
            if (p[0] != eye.at(x, y) || p[1] != eye.at(x, y) || p[2] != eye.at(x, y)) ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(preview.Frames().size(), 2u);
}

TEST_F(UvcCameraTest, WithoutASampleGrabberOnlyThePreviewGetsFrames)
{
    auto device = port->Plug(SimulatedDeviceConfig::Mirel2());
    device->SetManualPump();
    RecordingReceiver receiver;
    RecordingPreview preview;
    CTestCamera camera;
    ASSERT_TRUE(camera.Open("pid_3631", "vid_0AC8"));
    // A failed grabber creation does not fail Run. The stream is rendered directly ("RenderStream
    // direct"), so the receiver gets nothing while the preview still gets both frames.
    port->FailOnce(GraphStep::CreateSampleGrabber);
    ASSERT_TRUE(camera.Run(&receiver, &preview));
    ASSERT_TRUE(device->Pump(2));
    EXPECT_TRUE(receiver.Lengths().empty());
    EXPECT_EQ(preview.Frames().size(), 2u);
    const auto calls = port->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RenderStream direct"), 1);
}

TEST_F(UvcCameraTest, ExtensionUnitRequestsCarryTheNodePropertyFields)
{
    auto device = port->Plug(SimulatedDeviceConfig::Mirel2());
    CTestCamera camera;
    std::uint8_t data[4] = {0xA0, 0x60, 0x0C, 0};
    ExtensionUnitRequest request = ByteCommandRequest(data);
    // Before Open there is no control (kNoControl), and a null request is answered with
    // kNullRequest for both Set and Get.
    EXPECT_EQ(camera.SetExtensionUnit(&request), CUVCCamera::kNoControl);
    EXPECT_EQ(camera.SetExtensionUnit(nullptr), CUVCCamera::kNullRequest);
    EXPECT_EQ(camera.GetExtensionUnit(nullptr), CUVCCamera::kNullRequest);

    ASSERT_TRUE(camera.Open("pid_3631", "vid_0AC8"));
    // Run with neither receiver nor preview is enough to bind the control.
    ASSERT_TRUE(camera.Run(nullptr, nullptr));
    EXPECT_EQ(camera.SetExtensionUnit(&request), kOk);
    // A Set returns no bytes. A Get fills the four-byte array in place, reports 4 bytes, and the
    // simulated device leaves 'C' in the last byte.
    EXPECT_EQ(request.result, kOk);
    EXPECT_EQ(request.bytesReturned, 0u);
    EXPECT_EQ(camera.GetExtensionUnit(&request), kOk);
    EXPECT_EQ(request.bytesReturned, 4u);
    EXPECT_EQ(data[3], 'C');
    const auto calls = device->PropertyCalls();
    ASSERT_EQ(calls.size(), 2u);
    // Each call carries control 5 of the byte-command set, the topology flag plus Set or Get, and
    // node 2, the extension-unit node.
    EXPECT_EQ(calls[0].request.property.set, kByteCommandPropertySet);
    EXPECT_EQ(calls[0].request.property.id, 5u);
    EXPECT_EQ(calls[0].request.property.flags, kPropertyTopology | kPropertySet);
    EXPECT_EQ(calls[1].request.property.flags, kPropertyTopology | kPropertyGet);
    EXPECT_EQ(calls[0].request.nodeId, 2u);

    // A fault hook that always returns true fails every property call; the failure shows both in
    // the return value and in request.result.
    device->SetPropertyFault([](const KspNode&, const std::vector<std::uint8_t>&) { return true; });
    EXPECT_EQ(camera.GetExtensionUnit(&request), kFail);
    EXPECT_EQ(request.result, kFail);
    camera.Close(true);
}

TEST_F(UvcCameraTest, UnplugStopsFramesAndRegisterAccessUntilReopened)
{
    auto device = port->Plug(SimulatedDeviceConfig::Mirel2());
    // Free running delivers a frame every 5 ms without pumping, so the test waits for frames
    // instead.
    device->SetFreeRunning(5ms);
    RecordingReceiver receiver;
    CTestCamera camera;
    ASSERT_TRUE(camera.Open("pid_3631", "vid_0AC8"));
    ASSERT_TRUE(camera.Run(&receiver, nullptr));
    ASSERT_TRUE(device->WaitForFrames(3, 2000ms));

    port->Unplug(device);
    const std::size_t frames = receiver.Lengths().size();
    std::this_thread::sleep_for(80ms);
    // Once the device is unplugged, the receiver's count must not grow during the 80 ms wait.
    EXPECT_EQ(receiver.Lengths().size(), frames);
    EXPECT_EQ(FindDevice("pid_3631", "vid_0AC8"), -1);
    std::uint8_t data[4] = {0xA0, 0x60, 0x0C, 0};
    ExtensionUnitRequest request = ByteCommandRequest(data);
    // The camera is still open but its device is gone, so register access answers
    // kDeviceNotConnected rather than kNoControl.
    EXPECT_EQ(camera.SetExtensionUnit(&request), kDeviceNotConnected);
    camera.Close(true);
    EXPECT_FALSE(camera.Open("pid_3631", "vid_0AC8"));

    // Replugging lets the same camera object open, run and stream again.
    auto again = port->Plug(SimulatedDeviceConfig::Mirel2());
    again->SetFreeRunning(5ms);
    ASSERT_TRUE(camera.Open("pid_3631", "vid_0AC8"));
    ASSERT_TRUE(camera.Run(&receiver, nullptr));
    EXPECT_TRUE(again->WaitForFrames(2, 2000ms));
    camera.Close(true);
}

TEST(ImageGrabber, AnswersItsInterfacesWithItself)
{
    CImageGrabber grabber;
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(grabber.QueryInterface(kIidUnknown, &object), kOk);
    EXPECT_EQ(object, static_cast<ISampleGrabberCB*>(&grabber));
    object = nullptr;
    EXPECT_EQ(grabber.QueryInterface(kIidSampleGrabberCB, &object), kOk);
    EXPECT_EQ(object, static_cast<ISampleGrabberCB*>(&grabber));
    // Preset to a non-null value so the check below shows that a refused query writes nullptr.
    object = reinterpret_cast<void*>(1);
    // An id that is neither interface the grabber answers is refused with kNoInterface.
    EXPECT_EQ(grabber.QueryInterface(kMediaSubtypeRgb24, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(grabber.QueryInterface(kIidUnknown, nullptr), kPointer);
    // The test pins AddRef at 1 and Release at 2 on this stack object; its life is set by scope.
    EXPECT_EQ(grabber.AddRef(), 1u);
    EXPECT_EQ(grabber.Release(), 2u);
    // SampleCB returns 0 even with a null sample; frames are passed on only through BufferCB.
    EXPECT_EQ(grabber.SampleCB(0.0, nullptr), 0);
}

TEST(ImageGrabber, PassesOnlyWholeFramesToTheReceiver)
{
    CImageGrabber grabber;
    RecordingReceiver receiver;
    // The buffer is 921601 bytes so the one-too-long row still reads within it.
    std::vector<std::uint8_t> buffer(921601, 3);
    // With no receiver set, BufferCB returns 0 and passes nothing on.
    EXPECT_EQ(grabber.BufferCB(0.0, buffer.data(), 921600), 0) << "no receiver yet";
    grabber.SetReceiver(&receiver);
    // Only a non-null buffer of exactly 921600 bytes reaches the receiver. Short, long, zero and
    // negative lengths and a null buffer are dropped, and BufferCB returns 0 every time.
    struct Row {
        std::uint8_t* buffer;
        long length;
        bool passed;
    } rows[] = {
        {buffer.data(), 921600, true}, {buffer.data(), 921599, false}, {buffer.data(), 921601, false},
        {buffer.data(), 0, false},     {buffer.data(), -921600, false}, {nullptr, 921600, false},
    };
    std::size_t expected = 0;
    for (const auto& r : rows) {
        EXPECT_EQ(grabber.BufferCB(0.0, r.buffer, r.length), 0);
        if (r.passed) ++expected;
        EXPECT_EQ(receiver.Lengths().size(), expected) << r.length;
    }
}
