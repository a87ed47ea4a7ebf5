// The engine through its exported functions: a stored ticket and receipt compared with a match template,
// and a capture run over the simulated camera at 30 frames a second from Vextor3_Start to the first
// delivered template.
#include <benchmark/benchmark.h>

#include <chrono>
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

// Argument 0: match capture that stops after one template; 1: enrolment (two agreeing captures).
void BM_StartToFirstTemplate(benchmark::State& state)
{
    using namespace Platform::Capture;
    auto port = std::make_shared<CSimulatedCapturePort>();
    auto device = port->Plug(SimulatedDeviceConfig::Mirel2());
    device->SetFrameSource(MakeSyntheticEyeFrameSource(11));
    device->SetFreeRunning(std::chrono::milliseconds(33));
    SetCapturePort(port);

    FirstTemplate listener;
    VEXTOR_CREATE_PARAM param{static_cast<int>(sizeof(VEXTOR_CREATE_PARAM)), 6, nullptr, &listener, 0, nullptr};
    if (Vextor3_Create(&param) != 0) {
        state.SkipWithError("create failed");
        SetCapturePort(nullptr);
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
    SetCapturePort(nullptr);
}
BENCHMARK(BM_StartToFirstTemplate)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
