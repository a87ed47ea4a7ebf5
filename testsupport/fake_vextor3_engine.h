// A fake engine behind the bridge's engine table, for tests of the camera object and the windows: scripted
// results, a record of every call, and deliveries made from a thread of its own whose buffers are
// overwritten and freed as soon as the callbacks return (so a receiver that keeps a pointer instead of a
// copy is caught).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/vextor3_seam.h"
#include "engine/api/vextor3_api.h"

namespace Corvane {
namespace testsupport {

using FakeBytes = std::optional<std::vector<std::uint8_t>>;

// One comparison as it reached the fake (copies of the three templates).
struct FakeCompareCall {
    std::vector<std::uint8_t> ticket, receipt, match;
};

// The fake engine as its caller sees it, as the real engine: none or closed, ready, capturing.
enum class FakeEngineState { Closed = 0, Ready = 1, Capturing = 2 };

class CFakeVextor3Engine {
public:
    // Answers a comparison: the result code, and the score written when it is 0.
    using CompareScript = std::function<int(const FakeCompareCall& call, double* score)>;

    // Becomes the engine behind Api() (one fake at a time).
    CFakeVextor3Engine();
    // Waits for its delivery thread; Api() then answers nothing (Create gives -401).
    ~CFakeVextor3Engine();
    CFakeVextor3Engine(const CFakeVextor3Engine&) = delete;
    CFakeVextor3Engine& operator=(const CFakeVextor3Engine&) = delete;

    // The table bound to the fake now alive.
    static const BT_Lib::IRIS::S_Vextor3_Api& Api();

    // ---- scripted answers ----
    // Result of the next Create calls when the engine is closed (an open engine always gives -401).
    void SetCreateResult(int result);
    // Result of the next Start calls when the engine is ready (otherwise -401 or -402 as the engine).
    void SetStartResult(int result);
    // Answers Compare; without a script every comparison gives -300 (no match).
    void SetCompare(CompareScript script);
    // What GetTemplateSize answers for the match template (7536 until then; the other kinds keep the real
    // engine's sizes).
    void SetMatchTemplateSize(int size);
    // A 24-bit BGR bottom-up frame presented to the preview target at every successful Start.
    void SetPreviewFrame(std::vector<std::uint8_t> bgr, int width, int height);

    // ---- what it was asked ----
    // "Create", "Start(<type>,<stopAfterCapture 0/1>)", "Destroy", in order.
    std::vector<std::string> Calls() const;
    void ClearCalls();
    VEXTOR_CREATE_PARAM LastCreate() const;
    std::vector<FakeCompareCall> Compares() const;
    FakeEngineState State() const;

    // ---- callbacks from the fake's thread (each returns at once; false when not capturing) ----
    // The selected image (flat grey `grey`, 640 x 480, with the circle below), then the template record.
    bool DeliverEnrolment(const FakeBytes& ticket, const FakeBytes& receipt, int nResult = VEXTOR3_OK);
    bool DeliverMatch(const FakeBytes& match, int nResult = VEXTOR3_OK);
    // OnDeviceRemoved, then the run that lost its camera is closed (unless destroyed or re-created
    // meanwhile), as the engine's removal thread does.
    bool RemoveCamera();
    // True when no delivery is in progress.
    bool Idle() const;
    // Waits until Idle, at most `milliseconds`. Not from a thread the callbacks wait for.
    bool WaitIdle(int milliseconds);

    // Runs on the removal thread before OnDeviceRemoved (tests hold the notice back with it).
    std::function<void()> beforeRemovalNotice;

    // Image of the deliveries.
    std::uint8_t grey = 90;
    int irisX = 320, irisY = 240, irisRadius = 110;

    // Engine table entries.
    int Create(VEXTOR_CREATE_PARAM* param);
    int Start(CAPTURE_TYPE type, bool stopAfterCapture);
    int Compare(const IRIS_TEMPLATE* ticket, const IRIS_TEMPLATE* receipt, const IRIS_TEMPLATE* match, double* score);
    void Destroy();
    int GetTemplateSize(int kind);

private:
    // The selected image, then the template record with these parts (each null: none).
    bool DeliverCapture(const FakeBytes& ticket, const FakeBytes& receipt, const FakeBytes& match, int nResult);
    // Runs `body` with the listener and context of the current run on the delivery thread. `listenerThread`:
    // the body stands for the capture-listener thread, which Destroy waits for (the removal thread it does not).
    bool Launch(std::function<void(CVextor3Listener*, void*, std::uint64_t)> body, bool listenerThread);
    void JoinDelivery();

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    FakeEngineState m_state = FakeEngineState::Closed;
    std::uint64_t m_session = 0;
    CVextor3Listener* m_listener = nullptr;
    void* m_context = nullptr;
    Platform::Capture::IPreviewTarget* m_preview = nullptr;
    VEXTOR_CREATE_PARAM m_lastCreate{};
    int m_createResult = VEXTOR3_OK;
    int m_startResult = VEXTOR3_OK;
    CompareScript m_compare;
    int m_matchTemplateSize = 7536;
    std::vector<std::string> m_calls;
    std::vector<FakeCompareCall> m_compares;
    std::vector<std::uint8_t> m_previewFrame;
    int m_previewWidth = 0, m_previewHeight = 0;
    bool m_delivering = false;
    bool m_listenerBusy = false;
    std::thread::id m_deliveryThreadId;
    std::thread m_delivery;
};

}  // namespace testsupport
}  // namespace Corvane
