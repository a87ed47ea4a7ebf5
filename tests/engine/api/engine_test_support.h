// Test helpers for the engine object: a scripted selection pipeline (for the engine's own logic), a
// recording listener, a recording preview, and a fixture with a simulated camera and a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/engine_library.h"
#include "engine/api/image_pipeline.h"
#include "engine/api/vextor3_api.h"
#include "engine/api/vextor3_iris_camera.h"
#include "platform/capture/port_selection.h"
#include "platform/capture/simulated_port.h"
#include "testsupport/temp_folder.h"
#include "testsupport/wait_bound.h"

namespace EngineTest {

using namespace Platform::Capture;
using namespace Corvane;
using namespace std::chrono_literals;

using Corvane::testsupport::WaitBound;

constexpr int kFramePixels = 640 * 480;
// Generous: frames are slow under the sanitizers.
constexpr std::chrono::milliseconds kPumpTimeout = WaitBound(std::chrono::milliseconds(30s));

// What the scripted pipeline returns for the n-th frame it evaluates in a run (from 1).
struct Verdict {
    bool valid = false;
    int pairCount = 1;
    bool candidateFound = false;
};

// Frame selection replaced by a script, so the engine's counting, hand-off and feedback can be checked
// frame by frame. Values carry real-sized templates and a flat grey image.
class ScriptedPipeline : public IImagePipeline {
public:
    ScriptedPipeline()
    {
        SetEnrolTemplate(std::vector<std::uint8_t>(624, 0x11));
        matchTemplate.Resize(7536);
        std::memset(matchTemplate.data, 0x22, matchTemplate.count);
        std::memset(grey.data, 100, grey.count);
    }
    // The enrolment template the values carry.
    void SetEnrolTemplate(const std::vector<std::uint8_t>& bytes)
    {
        enrolTemplate.Resize(static_cast<std::uint32_t>(bytes.size()));
        std::memcpy(enrolTemplate.data, bytes.data(), bytes.size());
    }
    std::vector<std::uint8_t> MatchBytes() const
    {
        return std::vector<std::uint8_t>(matchTemplate.data, matchTemplate.data + matchTemplate.count);
    }

    bool SetupImagePipeline(const char*, int modeCode) override
    {
        ++setups;
        mode = modeCode;
        return setupSucceeds;
    }
    void ResetImagePipeline() override
    {
        ++resets;
        evaluated = 0;
    }
    void SetQualityThreshold(bool matchCapture, double) override { match = matchCapture; }
    void ReleaseImagePipeline() override { ++releases; }
    bool MatchFlag() override { return match; }
    FrameEvaluation OnFrame(const std::uint8_t* frame, bool, void*) override
    {
        const int n = ++evaluated;
        firstByte = frame[0];
        std::function<Verdict(int)> decide;
        {
            std::lock_guard<std::mutex> guard(lock);
            decide = script;
            threads.push_back(std::this_thread::get_id());
        }
        const Verdict verdict = decide ? decide(n) : Verdict{};
        FrameEvaluation evaluation;
        evaluation.current.valid = verdict.valid;
        evaluation.current.pairCount = verdict.pairCount;
        evaluation.current.enrolTemplate = &enrolTemplate;
        evaluation.current.matchTemplate = &matchTemplate;
        evaluation.current.grey = &grey;
        evaluation.current.irisX = 321;
        evaluation.current.irisY = 242;
        evaluation.current.irisRadius = 124;
        evaluation.best.candidateFound = verdict.candidateFound;
        return evaluation;
    }
    void ResetCurrent() override { ++currentResets; }
    void ResetBest() override { ++bestResets; }

    void SetScript(std::function<Verdict(int)> s)
    {
        std::lock_guard<std::mutex> guard(lock);
        script = std::move(s);
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> guard(lock);
        return threads;
    }

    CByteBlock enrolTemplate;
    CByteBlock matchTemplate;
    CImage640x480 grey;
    std::atomic<int> setups{0}, resets{0}, releases{0}, evaluated{0}, currentResets{0}, bestResets{0};
    std::atomic<int> mode{-1};
    std::atomic<bool> match{true};
    std::atomic<bool> setupSucceeds{true};
    std::atomic<int> firstByte{-1};

private:
    std::mutex lock;
    std::function<Verdict(int)> script;
    std::vector<std::thread::id> threads;
};

// One listener callback as it arrived, with copies of what it pointed to.
struct Callback {
    enum Kind { Image, Template, Removed } kind = Image;
    std::thread::id thread;
    void* context = nullptr;
    std::vector<std::uint8_t> image;
    IRIS_IMAGE_INFO imageInfo{};
    TEMPLATE_INFO templateInfo{};
    std::vector<std::uint8_t> ticket, receipt, match;
};

class RecordingListener : public CVextor3Listener {
public:
    void OnCorvaneTemplate(const TEMPLATE_INFO* info, void* context) override
    {
        Callback c = Make(Callback::Template, context);
        c.templateInfo = *info;
        c.ticket = Bytes(info->Ticket);
        c.receipt = Bytes(info->Receipt);
        c.match = Bytes(info->Match);
        Record(std::move(c));
        if (onTemplate) onTemplate(info);
    }
    void OnSelectedImage(const IRIS_IMAGE_INFO* info, void* context) override
    {
        Callback c = Make(Callback::Image, context);
        c.imageInfo = *info;
        c.image.assign(info->pImage, info->pImage + static_cast<std::size_t>(info->nWidth) * info->nHeight);
        Record(std::move(c));
        if (onImage) onImage(info);
    }
    void OnDeviceRemoved(void* context) override
    {
        Record(Make(Callback::Removed, context));
        if (onRemoved) onRemoved();
    }

    // Waits until at least `count` callbacks of `kind` arrived (the bound is longer under the sanitizers).
    bool WaitFor(Callback::Kind kind, std::size_t count, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, WaitBound(timeout), [&] { return CountLocked(kind) >= count; });
    }
    std::size_t Count(Callback::Kind kind)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return CountLocked(kind);
    }
    std::vector<Callback> Calls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }

    std::function<void(const TEMPLATE_INFO*)> onTemplate;
    std::function<void(const IRIS_IMAGE_INFO*)> onImage;
    std::function<void()> onRemoved;

private:
    static Callback Make(Callback::Kind kind, void* context)
    {
        Callback c;
        c.kind = kind;
        c.thread = std::this_thread::get_id();
        c.context = context;
        return c;
    }
    static std::vector<std::uint8_t> Bytes(const IRIS_TEMPLATE& t)
    {
        if (t.pData == nullptr || t.nLength <= 0) return {};
        return std::vector<std::uint8_t>(t.pData, t.pData + t.nLength);
    }
    void Record(Callback c)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(std::move(c));
        m_changed.notify_all();
    }
    std::size_t CountLocked(Callback::Kind kind) const
    {
        std::size_t n = 0;
        for (const auto& c : m_calls) n += c.kind == kind;
        return n;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Callback> m_calls;
};

// Keeps a copy of every frame shown.
class RecordingPreview : public IPreviewTarget {
public:
    Rect ClientRect() const override { return Rect{0, 0, 640, 480}; }
    void Present(const Frame& frame, const Rect&, const Rect&) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_frames.emplace_back(frame.data, frame.data + frame.length);
    }
    std::vector<std::vector<std::uint8_t>> Frames()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_frames;
    }

private:
    std::mutex m_lock;
    std::vector<std::vector<std::uint8_t>> m_frames;
};

// Bytes equal to `value`.
inline std::size_t CountBytes(const std::vector<std::uint8_t>& bytes, std::uint8_t value)
{
    std::size_t n = 0;
    for (std::uint8_t b : bytes) n += b == value;
    return n;
}

// Values written to the LED and control register (0x0FFF) of a Tarsel or Mirel2 camera, in order.
inline std::vector<int> LedWrites(const CSimulatedDevice& device)
{
    constexpr std::uint16_t kLedRegister = 0x0FFF;
    std::vector<int> values;
    for (const auto& w : device.Writes())
        if (w.address == kLedRegister) values.push_back(w.value);
    return values;
}

// Polls `done` until it holds or `timeout` passes (longer under the sanitizers).
inline bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s)
{
    const auto end = std::chrono::steady_clock::now() + WaitBound(timeout);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A simulated port installed as the process-wide one, a temporary engine folder (for "camera.cfg") and
// the engine made by the exported functions reset around each test.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = std::make_shared<CSimulatedCapturePort>();
        SetCapturePort(port);
        temp = std::make_unique<testsupport::TempFolder>("iris-engine");
        folder = temp->Path();
        SetEngineFolder(folder.string());
    }
    void TearDown() override
    {
        Vextor3_Destroy();
        Eventually([] { return CVextor3IrisCameraCount() == 0; }, 10s);
        SetEnginePipeline(nullptr);
        SetEngineFolder(std::string());
        SetCapturePort(nullptr);
        temp.reset();
    }

    static int CVextor3IrisCameraCount() { return CVextor3IrisCamera::LiveObjects(); }

    // The camera monitor of the engine the exported functions made checks only once an hour from its next
    // run on: a test of something else that runs real frame selection may see more than the latency limit
    // between two frames on a busy machine (above all under the sanitizers), and the monitor would take
    // the camera for a lost one.
    static void SlowCameraChecks()
    {
        std::lock_guard<Platform::CRecursiveLock> guard(LibraryLock());
        if (CVextor3IrisCamera* engine = ExistingEngine()) engine->MonitorThread().SetCheckPeriod(3600 * 1000);
    }

    // Writes "camera.cfg" into the engine folder.
    void WriteCameraConfig(const std::string& text) { temp->Write("camera.cfg", text); }
    // Attaches a Mirel2 camera sending `source` frames, pumped by hand.
    std::shared_ptr<CSimulatedDevice> PlugMirel2(FrameSource source = MakeConstantFrameSource(128))
    {
        auto d = port->Plug(SimulatedDeviceConfig::Mirel2());
        d->SetFrameSource(std::move(source));
        d->SetManualPump();
        return d;
    }

public:
    std::shared_ptr<CSimulatedCapturePort> port;
    std::unique_ptr<testsupport::TempFolder> temp;
    std::filesystem::path folder;
};

}  // namespace EngineTest
