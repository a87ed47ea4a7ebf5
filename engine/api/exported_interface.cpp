// The library's exported functions: thin wrappers over the engine object and the template entries.
#include "engine/api/vextor3_api.h"

#include <cstring>
#include <mutex>

#include "engine/api/camera_monitor_thread.h"
#include "engine/api/engine_library.h"
#include "engine/api/vextor3_iris_camera.h"
#include "engine/camera/camera_ids.h"
#include "engine/camera/device_detection.h"
#include "platform/os/thread_apartment.h"
#include "template/algorithm_table.h"
#include "template/cipher_settings.h"
#include "template/compare_entries.h"
#include "template/ticket_receipt.h"

using namespace Corvane;

namespace {

constexpr const char* kVersionText = "Tarsel iris engine 1.0.0";
constexpr std::size_t kVersionTextMax = 40;
// The split record handed to the comparison: its size field.
constexpr std::int32_t kSplitRecordSize = 20;

// Sets up the calling thread's apartment unless the flag says the exports did already. False on failure.
bool SetUpApartment()
{
    if (ApartmentFlag()) return true;
    const bool ok = Platform::InitializeThreadApartment(Platform::ApartmentKind::SingleThreaded) >= 0;
    SetApartmentFlag(ok);
    return ok;
}

// Maps a code of CompareSplitTemplates (other than a match) to the exported result.
int CompareFailureCode(int code)
{
    switch (code) {
    case kTemplateBadSize:
    case kTemplateBadMatch:
    case kTemplateStale:
        return code;
    case kTemplateTicketCipherFailed:
    case kTemplateReceiptCipherFailed:
    case kTemplateCheckWordMismatch:
    case kTemplateBadDates:
    case kTemplateBadRebuiltPayload:
    case kTemplateBadTrailer:
        return VEXTOR3_E_BAD_ENROLMENT;
    default:
        return VEXTOR3_E_NO_MATCH;
    }
}

}  // namespace

int Vextor3_Create(VEXTOR_CREATE_PARAM* param)
{
    if (param == nullptr) return VEXTOR3_E_MISSING_PARAMETER;
    if (param->bInitCom && !SetUpApartment()) return VEXTOR3_E_APARTMENT;
    if (param->pListener == nullptr) return VEXTOR3_E_MISSING_PARAMETER;
    // A caller may end without Vextor3_Destroy: the engine's threads are then stopped at exit. Without that
    // arrangement an engine could run on while the process's objects are destroyed: none is made.
    if (!ArrangeEngineCloseAtExit()) return VEXTOR3_E_NOT_READY;
    std::lock_guard<Platform::CRecursiveLock> guard(LibraryLock());
    if (EngineClosedForExit()) return VEXTOR3_E_NOT_READY;
    CVextor3IrisCamera* engine = GetEngine();
    return engine->Create(param->nCameraType, param->hWnd, param->pListener, param->pContext) ? VEXTOR3_OK
                                                                                              : VEXTOR3_E_NOT_READY;
}

int Vextor3_Start(CAPTURE_TYPE type, bool stopAfterCapture)
{
    if (type != CAPTURE_ENROL && type != CAPTURE_MATCH) return VEXTOR3_E_INVALID_ARGUMENT;
    // The library lock is kept for the whole call: a Vextor3_Destroy on another thread cannot free the
    // engine under it.
    std::lock_guard<Platform::CRecursiveLock> guard(LibraryLock());
    CVextor3IrisCamera* engine = ExistingEngine();
    if (engine == nullptr) return VEXTOR3_E_NOT_READY;
    const int state = engine->State();
    if (state != CVextor3IrisCamera::kStateReady && state != CVextor3IrisCamera::kStateCapturing)
        return VEXTOR3_E_NOT_READY;
    // A refused engine is not ready: without its template settings no run can give a usable template (a caller
    // that waits for one waits forever). The refusal is said on standard error the first time.
    if (!ActiveTemplateSettings()) return VEXTOR3_E_NOT_READY;
    return engine->Start(type == CAPTURE_ENROL, stopAfterCapture) ? VEXTOR3_OK : VEXTOR3_E_START_FAILED;
}

void Vextor3_Stop(void)
{
    std::lock_guard<Platform::CRecursiveLock> guard(LibraryLock());
    if (CVextor3IrisCamera* engine = ExistingEngine()) engine->Stop();
}

void Vextor3_Destroy(void)
{
    {
        std::lock_guard<Platform::CRecursiveLock> guard(LibraryLock());
        DestroyEngineLocked();
    }
    WithdrawRemovalNotices();
    if (ApartmentFlag()) {
        Platform::UninitializeThreadApartment();
        SetApartmentFlag(false);
    }
}

int Vextor3_Status(void)
{
    std::lock_guard<Platform::CRecursiveLock> guard(LibraryLock());
    CVextor3IrisCamera* engine = ExistingEngine();
    if (engine == nullptr) return FindDevice(kVextor3Pid, kVextor3Vid) >= 0 ? VEXTOR3_OK : VEXTOR3_E_NOT_CONNECTED;
    if (engine->CameraCountsAsConnected()) return VEXTOR3_OK;
    engine->Close(CVextor3IrisCamera::kCloseGently);
    return VEXTOR3_E_NOT_CONNECTED;
}

int Vextor3_Compare(const IRIS_TEMPLATE* ticket, const IRIS_TEMPLATE* receipt, const IRIS_TEMPLATE* match,
                    double* score)
{
    if (ticket == nullptr || ticket->pData == nullptr || receipt == nullptr || receipt->pData == nullptr)
        return VEXTOR3_E_BAD_ENROLMENT;
    if (match == nullptr || match->pData == nullptr) return VEXTOR3_E_BAD_MATCH_TEMPLATE;
    if (match->nLength != QueryProbeTemplateSize()) return VEXTOR3_E_BAD_MATCH_TEMPLATE;
    // Without its template settings the engine rebuilds no enrolment at all: the caller must not take that for
    // a fault of the registration. The settings' refusal is said on standard error the first time.
    if (!ActiveTemplateSettings()) return VEXTOR3_E_NOT_READY;

    TemplateBuffer ticketBuffer{ticket->pData, ticket->nLength};
    TemplateBuffer receiptBuffer{receipt->pData, receipt->nLength};
    const SplitRecord split{kSplitRecordSize, &ticketBuffer, &receiptBuffer, kEngineTurnMode, kEngineSplitIndex};
    const TemplateBuffer matchBuffer{match->pData, match->nLength};
    CompareResult result;
    const int code = CompareSplitTemplates(&split, &matchBuffer, &result);
    if (code == kTemplateOk && result.matched && result.score > 0.0) {
        if (score) *score = result.score;
        return VEXTOR3_OK;
    }
    if (auto driver = FeedbackDriver()) driver->controlIrDisplayLed(CVextor3IrisCamera::kCapturedLedCode, false);
    return CompareFailureCode(code);
}

void Vextor3_Version(int* major, int* minor, int* patch, char* text)
{
    if (major) *major = 1;
    if (minor) *minor = 0;
    if (patch) *patch = 0;
    if (text) {
        const std::size_t length = std::min(std::strlen(kVersionText), kVersionTextMax);
        std::memcpy(text, kVersionText, length);
        text[length] = '\0';
    }
}

int Vextor3_GetTemplateSize(int kind)
{
    const AlgorithmTable* table = GetAlgorithmTable();
    switch (static_cast<unsigned>(kind)) {
    case VEXTOR3_TEMPLATE_ENROLMENT:
        return table && table->getEnrolTemplateSize ? table->getEnrolTemplateSize() : VEXTOR3_E_NO_TEMPLATE_SIZE;
    case VEXTOR3_TEMPLATE_MATCH:
        return table && table->getProbeTemplateSize ? table->getProbeTemplateSize() : VEXTOR3_E_NO_TEMPLATE_SIZE;
    case VEXTOR3_TEMPLATE_TICKET:
        return TicketSizeForSplit(kEngineSplitIndex);
    case VEXTOR3_TEMPLATE_RECEIPT:
        return ReceiptSizeForSplit(kEngineSplitIndex);
    default:
        return 0;
    }
}

int Vextor3_GetSerial(char* buffer, int length)
{
    std::lock_guard<Platform::CRecursiveLock> guard(LibraryLock());
    if (CVextor3IrisCamera* engine = ExistingEngine()) return engine->ReadSerial(buffer, length);

    bool ownApartment = false;
    if (!ApartmentFlag()) {
        if (Platform::InitializeThreadApartment(Platform::ApartmentKind::SingleThreaded) < 0) return VEXTOR3_E_APARTMENT;
        ownApartment = true;
    }
    int result;
    {
        CVextor3IrisCamera temporary("");
        result = temporary.ReadSerial(buffer, length);
    }
    if (ownApartment) Platform::UninitializeThreadApartment();
    return result;
}
