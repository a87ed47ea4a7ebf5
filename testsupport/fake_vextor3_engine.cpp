/*
 * Stands in for the capture engine. Five free functions form the table that Api() returns, and
 * each forwards to the fake registered in g_current, or answers as if no engine existed. The fake
 * keeps Closed, Ready and Capturing under m_lock, records calls, and hands callbacks to a single
 * delivery thread started by Launch. A session counter, raised by each successful Create, lets a
 * late removal tell whether its run is still current. Buffers shown to the listener are
 * overwritten with 0xA5 once each callback returns.
 */
#include "testsupport/fake_vextor3_engine.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/capture/capture_port.h"

namespace Corvane {
namespace testsupport {

namespace {

constexpr int kNotReady = VEXTOR3_E_NOT_READY;
constexpr int kStartFailed = VEXTOR3_E_START_FAILED;
constexpr int kImageWidth = 640;
constexpr int kImageHeight = 480;
constexpr std::uint8_t kScrub = 0xA5;

// The constructor sets this, and the destructor clears it only while it still points at that fake,
// so a newer fake stays registered.
std::atomic<CFakeVextor3Engine*> g_current{nullptr};

int FakeCreate(VEXTOR_CREATE_PARAM* param)
{
    CFakeVextor3Engine* fake = g_current.load();
    return fake ? fake->Create(param) : kNotReady;
}
int FakeStart(CAPTURE_TYPE type, bool stopAfterCapture)
{
    CFakeVextor3Engine* fake = g_current.load();
    return fake ? fake->Start(type, stopAfterCapture) : kNotReady;
}
int FakeCompare(const IRIS_TEMPLATE* t, const IRIS_TEMPLATE* r, const IRIS_TEMPLATE* m, double* score)
{
    CFakeVextor3Engine* fake = g_current.load();
    return fake ? fake->Compare(t, r, m, score) : VEXTOR3_E_BAD_ENROLMENT;
}
void FakeDestroy()
{
    if (CFakeVextor3Engine* fake = g_current.load()) fake->Destroy();
}
int FakeGetTemplateSize(int kind)
{
    CFakeVextor3Engine* fake = g_current.load();
    return fake ? fake->GetTemplateSize(kind) : 0;
}

std::vector<std::uint8_t> BytesOf(const IRIS_TEMPLATE* t)
{
    // A null record, null data or a length of zero or less all give an empty copy.
    if (t == nullptr || t->pData == nullptr || t->nLength <= 0) return {};
    return std::vector<std::uint8_t>(t->pData, t->pData + t->nLength);
}

// A template record over `bytes` (none for null).
IRIS_TEMPLATE RecordOf(FakeBytes& bytes)
{
    IRIS_TEMPLATE t{sizeof(IRIS_TEMPLATE), nullptr, 0};
    if (bytes) {
        t.pData = bytes->data();
        t.nLength = static_cast<std::int32_t>(bytes->size());
    }
    return t;
}

void Scrub(FakeBytes& bytes)
{
    if (bytes && !bytes->empty()) std::memset(bytes->data(), kScrub, bytes->size());
    // The bytes are overwritten before they are freed, so a receiver that still reads them sees
    // 0xA5 instead of the delivered values.
    bytes.reset();
}

}  // namespace

CFakeVextor3Engine::CFakeVextor3Engine() { g_current = this; }

CFakeVextor3Engine::~CFakeVextor3Engine()
{
    // The delivery thread is joined first, so no callback can run into a fake that is being
    // destroyed.
    JoinDelivery();
    CFakeVextor3Engine* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

const BT_Lib::IRIS::S_Vextor3_Api& CFakeVextor3Engine::Api()
{
    static const BT_Lib::IRIS::S_Vextor3_Api api{&FakeCreate, &FakeStart, &FakeCompare, &FakeDestroy,
                                                 &FakeGetTemplateSize};
    return api;
}

void CFakeVextor3Engine::SetCreateResult(int result)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_createResult = result;
}

void CFakeVextor3Engine::SetStartResult(int result)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_startResult = result;
}

void CFakeVextor3Engine::SetCompare(CompareScript script)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_compare = std::move(script);
}

void CFakeVextor3Engine::SetMatchTemplateSize(int size)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_matchTemplateSize = size;
}

int CFakeVextor3Engine::GetTemplateSize(int kind)
{
    switch (kind) {
    case VEXTOR3_TEMPLATE_ENROLMENT:
        return 624;
    case VEXTOR3_TEMPLATE_MATCH: {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_matchTemplateSize;
    }
    case VEXTOR3_TEMPLATE_TICKET:
        return 304;
    case VEXTOR3_TEMPLATE_RECEIPT:
        return 320;
    default:
        return 0;
    }
}

void CFakeVextor3Engine::SetPreviewFrame(std::vector<std::uint8_t> bgr, int width, int height)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_previewFrame = std::move(bgr);
    m_previewWidth = width;
    m_previewHeight = height;
}

std::vector<std::string> CFakeVextor3Engine::Calls() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
}

void CFakeVextor3Engine::ClearCalls()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.clear();
    m_compares.clear();
}

VEXTOR_CREATE_PARAM CFakeVextor3Engine::LastCreate() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastCreate;
}

std::vector<FakeCompareCall> CFakeVextor3Engine::Compares() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_compares;
}

FakeEngineState CFakeVextor3Engine::State() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state;
}

int CFakeVextor3Engine::Create(VEXTOR_CREATE_PARAM* param)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back("Create");
    // Every call is recorded, even a rejected one. The parameters are kept for LastCreate before
    // the state check, so a second Create on an open engine still shows what it was given.
    if (param == nullptr || param->pListener == nullptr) return VEXTOR3_E_MISSING_PARAMETER;
    m_lastCreate = *param;
    if (m_state != FakeEngineState::Closed) return kNotReady;
    if (m_createResult != VEXTOR3_OK) return m_createResult;
    m_state = FakeEngineState::Ready;
    ++m_session;
    m_listener = param->pListener;
    m_context = param->pContext;
    m_preview = param->hWnd;
    return VEXTOR3_OK;
}

int CFakeVextor3Engine::Start(CAPTURE_TYPE type, bool stopAfterCapture)
{
    Platform::Capture::IPreviewTarget* preview = nullptr;
    std::vector<std::uint8_t> frameBytes;
    Platform::Capture::Frame frame;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back("Start(" + std::to_string(static_cast<int>(type)) + "," + (stopAfterCapture ? "1" : "0") + ")");
        // The checks run in this order: a bad type beats a closed engine, which beats a run that
        // is already capturing, and the scripted result comes last.
        if (type != CAPTURE_ENROL && type != CAPTURE_MATCH) return VEXTOR3_E_INVALID_ARGUMENT;
        if (m_state == FakeEngineState::Closed) return kNotReady;
        if (m_state == FakeEngineState::Capturing) return kStartFailed;
        if (m_startResult != VEXTOR3_OK) return m_startResult;
        m_state = FakeEngineState::Capturing;
        preview = m_preview;
        frameBytes = m_previewFrame;
        frame.width = m_previewWidth;
        frame.height = m_previewHeight;
    }
    // The frame was copied under the lock and is presented after the lock is released, so a
    // preview target that calls back into the fake does not deadlock on the non-recursive mutex.
    if (preview && !frameBytes.empty()) {
        frame.data = frameBytes.data();
        frame.length = static_cast<long>(frameBytes.size());
        preview->Present(frame, Platform::Capture::Rect{0, 0, frame.width, frame.height}, preview->ClientRect());
    }
    return VEXTOR3_OK;
}

int CFakeVextor3Engine::Compare(const IRIS_TEMPLATE* ticket, const IRIS_TEMPLATE* receipt, const IRIS_TEMPLATE* match,
                                double* score)
{
    FakeCompareCall call{BytesOf(ticket), BytesOf(receipt), BytesOf(match)};
    CompareScript script;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_compares.push_back(call);
        script = m_compare;
    }
    double value = 0.0;
    // The script is copied and then run outside the lock, so it may call the fake's other methods.
    // The score is written only on success.
    const int result = script ? script(call, &value) : VEXTOR3_E_NO_MATCH;
    if (result == VEXTOR3_OK && score) *score = value;
    return result;
}

void CFakeVextor3Engine::Destroy()
{
    // Closes the run whatever its state. A removal in progress is not waited for, because Launch
    // leaves m_listenerBusy clear for it. From the delivery thread itself the wait is skipped,
    // since m_listenerBusy clears only after the body returns and the wait would last the full 5
    // seconds.
    std::unique_lock<std::mutex> guard(m_lock);
    m_calls.push_back("Destroy");
    m_state = FakeEngineState::Closed;
    m_listener = nullptr;
    m_preview = nullptr;
    // As the engine: wait (bounded) for a callback in progress, unless called from inside it.
    if (std::this_thread::get_id() != m_deliveryThreadId)
        m_changed.wait_for(guard, std::chrono::seconds(5), [&] { return !m_listenerBusy; });
}

bool CFakeVextor3Engine::Launch(std::function<void(CVextor3Listener*, void*, std::uint64_t)> body, bool listenerThread)
{
    CVextor3Listener* listener = nullptr;
    void* context = nullptr;
    std::uint64_t session = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Allows one delivery at a time, and only to a capturing run that has a listener. The
        // listener, context and session are taken now, so the body serves the run that was current
        // at launch.
        if (m_delivering || m_listener == nullptr || m_state != FakeEngineState::Capturing) return false;
        m_delivering = true;
        m_listenerBusy = listenerThread;
        listener = m_listener;
        context = m_context;
        session = m_session;
    }
    if (m_delivery.joinable()) m_delivery.join();  // it has finished: m_delivering was clear
    m_delivery = std::thread([this, body = std::move(body), listener, context, session] {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Recorded so that Destroy can tell when it is called from inside a callback.
            m_deliveryThreadId = std::this_thread::get_id();
        }
        body(listener, context, session);
        std::lock_guard<std::mutex> guard(m_lock);
        m_deliveryThreadId = std::thread::id();
        // These flags are cleared together under the lock and then announced, which wakes WaitIdle
        // and any Destroy waiting on m_listenerBusy.
        m_delivering = false;
        m_listenerBusy = false;
        m_changed.notify_all();
    });
    return true;
}

bool CFakeVextor3Engine::DeliverCapture(const FakeBytes& ticket, const FakeBytes& receipt, const FakeBytes& match,
                                        int nResult)
{
    return Launch(
        [this, ticket, receipt, match, nResult](CVextor3Listener* listener, void* context, std::uint64_t) {
            // A fresh 640 x 480 = 307200-byte image of one grey value, scrubbed as soon as
            // OnSelectedImage returns and before the template record goes out.
            std::vector<std::uint8_t> image(static_cast<std::size_t>(kImageWidth) * kImageHeight, grey);
            IRIS_IMAGE_INFO imageInfo{image.data(), kImageWidth, kImageHeight, irisX, irisY, irisRadius};
            listener->OnSelectedImage(&imageInfo, context);
            std::memset(image.data(), kScrub, image.size());

            // Fresh copies for each delivery, so scrubbing overwrites exactly the buffers the
            // listener was shown.
            FakeBytes t = ticket, r = receipt, m = match;
            TEMPLATE_INFO info{sizeof(TEMPLATE_INFO), RecordOf(t), RecordOf(r), RecordOf(m), nResult};
            listener->OnCorvaneTemplate(&info, context);
            for (FakeBytes* bytes : {&t, &r, &m}) Scrub(*bytes);
        },
        true);
}

bool CFakeVextor3Engine::DeliverEnrolment(const FakeBytes& ticket, const FakeBytes& receipt, int nResult)
{
    return DeliverCapture(ticket, receipt, std::nullopt, nResult);
}

bool CFakeVextor3Engine::DeliverMatch(const FakeBytes& match, int nResult)
{
    return DeliverCapture(std::nullopt, std::nullopt, match, nResult);
}

bool CFakeVextor3Engine::RemoveCamera()
{
    return Launch(
        [this](CVextor3Listener* listener, void* context, std::uint64_t session) {
            {
                // The engine marks the run closed before telling the listener.
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_session == session && m_state != FakeEngineState::Closed) m_state = FakeEngineState::Closed;
            }
            if (beforeRemovalNotice) beforeRemovalNotice();
            listener->OnDeviceRemoved(context);
            std::lock_guard<std::mutex> guard(m_lock);
            // Listener and preview are dropped only when no new run began while the notice was
            // out; a run created again keeps its own.
            if (m_session == session && m_state == FakeEngineState::Closed) {
                m_listener = nullptr;
                m_preview = nullptr;
            }
        },
        false);
}

bool CFakeVextor3Engine::Idle() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_delivering;
}

bool CFakeVextor3Engine::WaitIdle(int milliseconds)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] { return !m_delivering; });
}

void CFakeVextor3Engine::JoinDelivery()
{
    if (m_delivery.joinable()) m_delivery.join();
}

}  // namespace testsupport
}  // namespace Corvane
