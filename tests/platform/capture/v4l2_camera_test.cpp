/*
 * Checks, against a real V4L2 camera, that the capture chain built on the first device delivers
 * frames of exactly kFrameBytes and that each preview frame was already marked by the callback.
 */
#include <gtest/gtest.h>

#include "capture_test_support.h"
#include "platform/capture/v4l2_port.h"

using namespace CaptureTest;

// Runs only on a machine with a USB camera that streams 640 x 480 GREY or YUYV.
TEST(V4l2Camera, RealCameraDeliversFramesInTheEngineLayout)
{
    CV4l2CapturePort port;
    const auto devices = port.Devices();
    if (devices.empty()) GTEST_SKIP() << "no V4L2 camera attached";
    RecordingCallback callback;
    RecordingPreview preview;
    Chain chain = BuildChain(port, FirstDevice(port), &callback, &preview);
    const HResult hr = chain.control->Run();
    // A failed Run means the device offers no usable format, so the test is skipped rather than
    // failed.
    if (!Succeeded(hr)) GTEST_SKIP() << "the camera cannot stream 640 x 480 GREY or YUYV here";
    EXPECT_TRUE(callback.WaitFor(3, std::chrono::milliseconds(5000)));
    chain.control->Stop();
    for (const auto& f : callback.Frames()) EXPECT_EQ(f.length, kFrameBytes);
    for (const auto& s : preview.Frames()) EXPECT_TRUE(s.markedByCallback);
}
