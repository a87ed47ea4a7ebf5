// The camera object: the engine's lifetime as one window sees it, and what the engine delivers.
#include "bridge/icam_inf.h"

#include <cstdio>

#include "platform/os/trace.h"

namespace BT_Lib {
namespace IRIS {

namespace {

constexpr int kClosed = static_cast<int>(E_VEXTOR3_STATE::VEXTOR3_CLOSED);
constexpr int kCreated = static_cast<int>(E_VEXTOR3_STATE::VEXTOR3_CREATED);
constexpr int kScanning = static_cast<int>(E_VEXTOR3_STATE::VEXTOR3_SCANNING);

// A copy of the template bytes of an engine record: null when it carries none, or more than the limit.
NullableBytes CopyTemplate(const IRIS_TEMPLATE& t)
{
    if (t.pData == nullptr || t.nLength < 0 || t.nLength > ICAM_INF::MAX_TEMPLATE_BYTES) return std::nullopt;
    return ByteArray(t.pData, t.pData + t.nLength);
}

}  // namespace

ICAM_INF::ICAM_INF(CB_Enroll cbReg, CB_Match cbMat, CB_Log cbLog, const S_Vextor3_Api& api)
    : m_api(api), CB_REG(std::move(cbReg)), CB_MAT(std::move(cbMat)), CB_LOG(std::move(cbLog))
{
    for (IRIS_TEMPLATE* t : {&mDM_Ticket, &mDM_Receipt, &mDM_Match}) *t = IRIS_TEMPLATE{sizeof(IRIS_TEMPLATE), nullptr, 0};
}

ICAM_INF::~ICAM_INF() { Dispose(); }

bool ICAM_INF::Camera_Opened() const { return mVextor3State.load() != kClosed; }

bool ICAM_INF::openCamera(E_Camera_Type type, Platform::Capture::IPreviewTarget* canvas)
{
    std::lock_guard<std::mutex> guard(m_engineLock);
    if (m_disposed || Camera_Opened()) return false;
    if (!CB_REG && !CB_MAT) return false;
    if (CB_CAM == nullptr)
        CB_CAM = CamearListener::Make_Pinned([this](E_CALLBACK_TYPE t, const void* data) { onReceivedData(t, data); });
    if (m_ownsEngine) {
        // A removal closed the camera; the engine it left behind goes before a new one is made.
        m_api.Destroy();
        m_ownsEngine = false;
    }
    Canvas = canvas;
    m_closing = false;
    VEXTOR_CREATE_PARAM param{};
    param.cbSize = sizeof(VEXTOR_CREATE_PARAM);
    param.nCameraType = static_cast<std::int32_t>(type);
    param.hWnd = canvas;
    param.pListener = CB_CAM;
    param.bInitCom = 1;
    param.pContext = nullptr;
    if (m_api.Create(&param) != VEXTOR3_OK) {
        mVextor3State = kClosed;
        return false;
    }
    m_ownsEngine = true;
    mVextor3State = kCreated;
    return true;
}

E_SCAN_START ICAM_INF::startScan(bool enrol, bool stopAfterCapture)
{
    std::lock_guard<std::mutex> guard(m_engineLock);
    int state = mVextor3State.load();
    if (state == kClosed) return E_SCAN_START::FAILED;
    const CAPTURE_TYPE type = enrol ? CAPTURE_ENROL : CAPTURE_MATCH;
    const int started = m_api.Start(type, stopAfterCapture);
    if (started != VEXTOR3_OK)
        return started == VEXTOR3_E_NOT_READY && Settings_Refused() ? E_SCAN_START::ENGINE_NOT_READY : E_SCAN_START::FAILED;
    mCaptureType = type;
    // A removal noticed meanwhile keeps the state closed.
    mVextor3State.compare_exchange_strong(state, kScanning);
    return E_SCAN_START::STARTED;
}

void ICAM_INF::closeCamera()
{
    m_closing = true;
    std::lock_guard<std::mutex> guard(m_engineLock);
    if (m_ownsEngine) {
        m_api.Destroy();
        m_ownsEngine = false;
    }
    mVextor3State = kClosed;
}

Bitmap ICAM_INF::getCapImage() const
{
    std::lock_guard<std::mutex> guard(m_imageLock);
    return CapBmp;
}

void ICAM_INF::Dispose()
{
    closeCamera();
    std::lock_guard<std::mutex> guard(m_engineLock);
    if (m_disposed) return;
    m_disposed = true;
    if (CB_CAM) CB_CAM->Detach();
}

void ICAM_INF::Log(const std::string& text) const
{
    // Also in the trace (IRIS_TRACE=1): the programs set no log callback, and "no match" is otherwise silent.
    Platform::Trace("bridge: %s\n", text.c_str());
    if (CB_LOG) CB_LOG(text);
}

void ICAM_INF::onReceivedData(E_CALLBACK_TYPE type, const void* data)
{
    switch (type) {
    case E_CALLBACK_TYPE::CB_TEMPLATE: {
        const auto* info = static_cast<const TEMPLATE_INFO*>(data);
        if (info == nullptr || info->nResult != VEXTOR3_OK) return;
        if (mCaptureType.load() == CAPTURE_ENROL)
            saveEnrollTemplate(info);
        else
            procMatchTemplate(info);
        return;
    }
    case E_CALLBACK_TYPE::CB_SELECTED_IMAGE:
        takeSelectedImage(static_cast<const IRIS_IMAGE_INFO*>(data));
        return;
    case E_CALLBACK_TYPE::CB_DEVICE_REMOVED:
        // The engine closes and frees the run that lost its camera by itself, on this thread, once this
        // returns. Destroying from here could hit an engine the window has made since, so only the state
        // changes; the owner's next closeCamera or openCamera clears what is left.
        mVextor3State = kClosed;
        Log("장치 제거.");
        return;
    }
}

void ICAM_INF::takeSelectedImage(const IRIS_IMAGE_INFO* info)
{
    if (info == nullptr) return;
    std::optional<Bitmap> bitmap = Make_Capture_Bitmap(*info);
    {
        std::lock_guard<std::mutex> guard(m_imageLock);
        CapBmp = bitmap ? std::move(*bitmap) : Bitmap{};
    }
    Log("홍채 선택.");
}

void ICAM_INF::saveEnrollTemplate(const TEMPLATE_INFO* info)
{
    if (info == nullptr || !CB_REG) return;
    const NullableBytes ticket = CopyTemplate(info->Ticket);
    const NullableBytes receipt = CopyTemplate(info->Receipt);
    Log("Ticket size = " + std::to_string(ticket ? ticket->size() : 0) +
        ", Receipt size = " + std::to_string(receipt ? receipt->size() : 0));
    CB_REG(ticket, receipt, getCapImage());
}

void ICAM_INF::procMatchTemplate(const TEMPLATE_INFO* info)
{
    if (info == nullptr || !CB_MAT) return;
    const NullableBytes match = CopyTemplate(info->Match);
    std::optional<S_IRIS_Info> result;
    std::string line;
    {
        std::lock_guard<std::mutex> guard(m_dbLock);
        MatchData = match;
        if (IRIS_DB.empty()) {
            line = "저장된 등록 템플릿 없음.";
            result.emplace();
            result->Match = MatchData;
        } else {
            m_matchBytes = MatchData.value_or(ByteArray());
            mDM_Match.pData = MatchData ? m_matchBytes.data() : nullptr;
            mDM_Match.nLength = static_cast<std::int32_t>(m_matchBytes.size());
            for (S_IRIS_Info& entry : IRIS_DB) {
                // The window is closing the camera: nobody waits for this result any more.
                if (m_closing.load()) return;
                if (!compareTemplate(&entry, &mDM_Match)) continue;
                result = entry;
                char score[32];
                std::snprintf(score, sizeof score, "%.4f", entry.Score);
                line = "인증 성공 : 식별번호=" + entry.Usr_ID.value_or("") + ", score=" + score;
                break;
            }
            if (!result) line = "미등록 홍채.";
        }
    }
    Log(line);
    CB_MAT(result ? &*result : nullptr);
}

}  // namespace IRIS
}  // namespace BT_Lib
