// Test helpers: a recording sample-grabber callback, a recording preview target and a graph built by hand.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/capture_port.h"
#include "platform/os/development_settings.h"
#include "testsupport/wait_bound.h"

namespace CaptureTest {

using namespace Platform::Capture;

// Records each frame it is given and marks it (byte 1 := 0x5A), so the preview can tell it came after.
class RecordingCallback : public ISampleGrabberCB {
public:
    struct Seen {
        long length;
        std::uint8_t firstByte;   // bottom-left pixel, blue
        std::uint8_t lastByte;    // top-right pixel, red
        std::thread::id thread;
    };

    HResult QueryInterface(const Guid&, void** object) override
    {
        if (object) *object = this;
        return kOk;
    }
    unsigned long AddRef() override { return 1; }
    unsigned long Release() override { return 1; }
    HResult SampleCB(double, void*) override { return kOk; }
    HResult BufferCB(double, std::uint8_t* buffer, long length) override
    {
        if (onFrame) onFrame();
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back({length, buffer[0], buffer[length - 1], std::this_thread::get_id()});
        if (keepFirstFrame && firstFrame.empty()) firstFrame.assign(buffer, buffer + length);
        buffer[1] = 0x5A;
        changed.notify_all();
        return kOk;
    }

    std::vector<Seen> Frames()
    {
        std::lock_guard<std::mutex> guard(lock);
        return seen;
    }
    // Waits until `count` frames came (the bound is longer under the sanitizers).
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, Corvane::testsupport::WaitBound(timeout), [&] { return seen.size() >= count; });
    }

    std::function<void()> onFrame;
    // When set, the bytes of the first frame are kept in firstFrame (as they came, before the mark).
    bool keepFirstFrame = false;
    std::vector<std::uint8_t> firstFrame;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Seen> seen;
};

class RecordingPreview : public IPreviewTarget {
public:
    struct Shown {
        int width;
        int height;
        bool markedByCallback;
        std::thread::id thread;
        Rect source;
        Rect destination;
    };

    Rect ClientRect() const override { return Rect{0, 0, 320, 240}; }
    void Present(const Frame& frame, const Rect& source, const Rect& destination) override
    {
        std::lock_guard<std::mutex> guard(lock);
        shown.push_back({frame.width, frame.height, frame.length > 1 && frame.data[1] == 0x5A,
                         std::this_thread::get_id(), source, destination});
    }
    std::vector<Shown> Frames()
    {
        std::lock_guard<std::mutex> guard(lock);
        return shown;
    }

    std::mutex lock;
    std::vector<Shown> shown;
};

// Camera -> sample grabber (callback, method 1) -> renderer (preview) on `port`'s device `entry`.
struct Chain {
    std::shared_ptr<IFilterGraph> graph;
    std::shared_ptr<ICaptureGraphBuilder> builder;
    std::shared_ptr<IMediaControl> control;
    std::shared_ptr<ICaptureFilter> capture;
    std::shared_ptr<ISampleGrabberFilter> grabber;
    std::shared_ptr<IVideoRendererFilter> renderer;
};

inline Chain BuildChain(ICapturePort& port, const DeviceEntry& entry, ISampleGrabberCB* callback,
                        IPreviewTarget* preview)
{
    Chain c;
    c.graph = port.CreateFilterGraph();
    c.builder = port.CreateCaptureGraphBuilder();
    EXPECT_EQ(c.builder->SetFiltergraph(c.graph), kOk);
    c.capture = port.BindCaptureFilter(entry);
    EXPECT_TRUE(c.capture);
    EXPECT_EQ(c.graph->AddFilter(c.capture, "Video Capture"), kOk);
    c.grabber = port.CreateSampleGrabber();
    EXPECT_EQ(c.graph->AddFilter(c.grabber, "Sample Grabber"), kOk);
    EXPECT_EQ(c.grabber->SetCallback(callback, 1), kOk);
    c.renderer = port.CreateVideoRenderer();
    EXPECT_EQ(c.graph->AddFilter(c.renderer, "Video Mixing Renderer"), kOk);
    EXPECT_EQ(c.renderer->SetRenderingMode(kRenderingModeWindowless), kOk);
    if (preview) {
        EXPECT_EQ(c.renderer->SetVideoClippingWindow(preview), kOk);
    }
    EXPECT_EQ(c.builder->RenderStream(PinCategory::Preview, MajorType::Video, c.capture, c.grabber, c.renderer), kOk);
    c.control = c.graph->QueryMediaControl();
    return c;
}

inline DeviceEntry FirstDevice(ICapturePort& port)
{
    std::vector<DeviceEntry> devices;
    EXPECT_EQ(port.EnumerateVideoInputs(&devices), kOk);
    return devices.empty() ? DeviceEntry{} : devices.front();
}

// Whether the simulated camera may be chosen, as a test decides it until the object goes.
class DevelopmentEnvironmentForTest {
public:
    explicit DevelopmentEnvironmentForTest(bool allowed) { Platform::SetDevelopmentEnvironmentForTests(allowed); }
    ~DevelopmentEnvironmentForTest() { Platform::SetDevelopmentEnvironmentForTests(std::nullopt); }
    DevelopmentEnvironmentForTest(const DevelopmentEnvironmentForTest&) = delete;
    DevelopmentEnvironmentForTest& operator=(const DevelopmentEnvironmentForTest&) = delete;
};

// A fresh temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder()
    {
        path = std::filesystem::temp_directory_path() /
               ("iris-capture-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

}  // namespace CaptureTest
