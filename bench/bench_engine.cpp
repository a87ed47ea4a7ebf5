// The engine through its exported functions: a stored ticket and receipt compared with a match template,
// a capture run over the simulated camera at 30 frames a second from Vextor3_Start to the first
// delivered template, and the resident memory over many engine lives (Create, Start, Stop, Destroy).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/api/engine_library.h"
#include "engine/api/vextor3_api.h"
#include "platform/capture/port_selection.h"
#include "platform/capture/simulated_port.h"
#include "platform/capture/synthetic_frame_source.h"
#include "tests/template/template_test_support.h"

namespace {

using namespace Corvane;
using namespace TemplateTest;

void BM_Vextor3Compare(benchmark::State& state)
{
    GenuinePair pair;
    if (!pair.made) {
        state.SkipWithError("split failed");
        return;
    }
    const IRIS_TEMPLATE ticket{static_cast<int>(sizeof(IRIS_TEMPLATE)), pair.enrolment.split->ticket->data, 304};
    const IRIS_TEMPLATE receipt{static_cast<int>(sizeof(IRIS_TEMPLATE)), pair.enrolment.split->receipt->data, 320};
    const IRIS_TEMPLATE match{static_cast<int>(sizeof(IRIS_TEMPLATE)), pair.probe.data(), static_cast<int>(pair.probe.size())};
    double score = 0.0;
    int rc = 0;
    for (auto _ : state) {
        rc = Vextor3_Compare(&ticket, &receipt, &match, &score);
        benchmark::DoNotOptimize(score);
    }
    if (rc != 0) state.SkipWithError("the genuine probe did not match");
}
BENCHMARK(BM_Vextor3Compare);

// Tells when the first template of a run arrives.
class FirstTemplate : public CVextor3Listener {
public:
    void OnCorvaneTemplate(const TEMPLATE_INFO* info, void*) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_arrived = true;
        m_result = info->nResult;
        m_changed.notify_all();
    }
    void OnSelectedImage(const IRIS_IMAGE_INFO*, void*) override {}
    void OnDeviceRemoved(void*) override {}

    void Reset()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_arrived = false;
    }
    bool Wait(std::chrono::seconds timeout, int* result)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        const bool arrived = m_changed.wait_for(guard, timeout, [this] { return m_arrived; });
        *result = m_result;
        return arrived;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_arrived = false;
    int m_result = 0;
};

// A simulated Mirel2 camera sending `source` every `period`, on a port made the process-wide one.
struct SimulatedCamera {
    std::shared_ptr<Platform::Capture::CSimulatedCapturePort> port;
    std::shared_ptr<Platform::Capture::CSimulatedDevice> device;
};

SimulatedCamera InstallSimulatedCamera(Platform::Capture::FrameSource source, std::chrono::milliseconds period)
{
    using namespace Platform::Capture;
    SimulatedCamera camera;
    camera.port = std::make_shared<CSimulatedCapturePort>();
    camera.device = camera.port->Plug(SimulatedDeviceConfig::Mirel2());
    camera.device->SetFrameSource(std::move(source));
    camera.device->SetFreeRunning(period);
    SetCapturePort(camera.port);
    return camera;
}

// Argument 0: match capture that stops after one template; 1: enrolment (two agreeing captures).
void BM_StartToFirstTemplate(benchmark::State& state)
{
    const SimulatedCamera camera =
        InstallSimulatedCamera(Platform::Capture::MakeSyntheticEyeFrameSource(11), std::chrono::milliseconds(33));

    FirstTemplate listener;
    VEXTOR_CREATE_PARAM param{static_cast<int>(sizeof(VEXTOR_CREATE_PARAM)), 6, nullptr, &listener, 0, nullptr};
    if (Vextor3_Create(&param) != 0) {
        state.SkipWithError("create failed");
        Platform::Capture::SetCapturePort(nullptr);
        return;
    }
    const CAPTURE_TYPE type = state.range(0) == 0 ? CAPTURE_MATCH : CAPTURE_ENROL;
    for (auto _ : state) {
        listener.Reset();
        const auto start = std::chrono::steady_clock::now();
        if (Vextor3_Start(type, true) != 0) {
            state.SkipWithError("start failed");
            break;
        }
        int result = 0;
        const bool arrived = listener.Wait(std::chrono::seconds(10), &result);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        Vextor3_Stop();
        if (!arrived || result != 0) {
            state.SkipWithError("no template within 10 s");
            break;
        }
    }
    Vextor3_Destroy();
    Platform::Capture::SetCapturePort(nullptr);
}
BENCHMARK(BM_StartToFirstTemplate)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The process's resident set in bytes (from /proc/self/statm), or 0 when it cannot be read.
double ResidentBytes()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0.0;
    unsigned long pages = 0, resident = 0;
    const bool read = std::fscanf(statm, "%lu %lu", &pages, &resident) == 2;
    std::fclose(statm);
    return read ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) : 0.0;
}

// One engine life per iteration: Create, a match run until 20 frames were counted, Stop, Destroy. The
// counters give the resident set's growth per life after the first 50 lives (which fill the allocator's
// caches), and the same after malloc_trim(0), which hands the free memory of the allocator's arenas back:
// what growth remains then is memory in use.
// Argument 0 keeps the simulated camera's records of every call it answered (what tests read); 1 clears
// them after each life, so that only the engine's own memory is measured. The records grow by about 1 KB a
// life and pin the freed engine buffers below them; the engine alone stays flat.
void BM_EngineLives(benchmark::State& state)
{
    const bool clearSimulatedRecords = state.range(0) != 0;
    const SimulatedCamera camera =
        InstallSimulatedCamera(Platform::Capture::MakeConstantFrameSource(128), std::chrono::milliseconds(0));
    FirstTemplate listener;
    VEXTOR_CREATE_PARAM param{static_cast<int>(sizeof(VEXTOR_CREATE_PARAM)), 6, nullptr, &listener, 0, nullptr};
    const auto oneLife = [&] {
        if (Vextor3_Create(&param) != 0 || Vextor3_Start(CAPTURE_MATCH, false) != 0) return false;
        const bool streamed =
            camera.device->WaitForFrames(camera.device->FramesDelivered() + 20, std::chrono::seconds(5));
        Vextor3_Stop();
        Vextor3_Destroy();
        if (clearSimulatedRecords) {
            camera.port->ClearCalls();
            camera.device->ClearLogs();
        }
        return streamed;
    };
    bool lived = true;
    for (int i = 0; i < 50 && lived; ++i) lived = oneLife();
    const double before = ResidentBytes();
    ::malloc_trim(0);
    const double beforeTrimmed = ResidentBytes();
    for (auto _ : state) {
        if (!lived) break;
        lived = oneLife();
    }
    if (!lived) state.SkipWithError("an engine life failed");
    const double after = ResidentBytes();
    ::malloc_trim(0);
    const double afterTrimmed = ResidentBytes();
    const double lives = static_cast<double>(state.iterations());
    state.counters["rss_growth_per_life_bytes"] = lives > 0 ? (after - before) / lives : 0.0;
    state.counters["trimmed_growth_per_life_bytes"] = lives > 0 ? (afterTrimmed - beforeTrimmed) / lives : 0.0;
    state.counters["rss_after_mb"] = after / (1024.0 * 1024.0);
    Platform::Capture::SetCapturePort(nullptr);
}
BENCHMARK(BM_EngineLives)->ArgName("clear_simulated_records")->Arg(0)->Arg(1)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace
