#include "engine/api/vextor3_iris_camera.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/api/config_reader.h"
#include "engine/api/engine_library.h"
#include "engine/api/watermark_tables.h"
#include "engine/camera/device_detection.h"
#include "platform/capture/capture_port.h"
#include "platform/os/clock.h"
#include "platform/os/trace.h"

namespace Corvane {

namespace {

constexpr std::size_t kIdTextCopy = 59;

std::atomic<int> g_liveObjects{0};
std::atomic<std::uint64_t> g_lastSession{0};

// Copies at most `maximum` characters of `text` into `field` (of `size` bytes) and ends it.
void CopyText(char* field, std::size_t size, const char* text, std::size_t maximum)
{
    const std::size_t length = text ? std::min(std::strlen(text), std::min(maximum, size - 1)) : 0;
    if (length) std::memcpy(field, text, length);
    field[length] = '\0';
}

// Holds the state lock (taken with an infinite wait) for a scope.
class StateLockHold {
public:
    explicit StateLockHold(Vextor3Camera::CCriticalSectionWin& lock) : m_lock(lock) { m_lock.Lock(kInfiniteTimeout); }
    ~StateLockHold() { m_lock.Unlock(); }
    StateLockHold(const StateLockHold&) = delete;
    StateLockHold& operator=(const StateLockHold&) = delete;

private:
    Vextor3Camera::CCriticalSectionWin& m_lock;
};

}  // namespace

CVextor3IrisCamera::CVextor3IrisCamera(const char* folder, IImagePipeline* pipeline)
    : m_pipeline(pipeline ? *pipeline : SelectionPipeline())
{
    ++g_liveObjects;
    m_watermark.Build(kStreamedFrameWatermarkRuns, kStreamedFrameWatermarkCount, false);
    CConfigReader config;
    config.Load(folder ? std::string(folder) : std::string());
    m_maxCntLatence = config.MaxCntLatence();
    CopyText(m_folder, sizeof m_folder, folder, kFolderSize - 1);
}

CVextor3IrisCamera::~CVextor3IrisCamera()
{
    Close(kCloseGently);
    --g_liveObjects;
}

int CVextor3IrisCamera::LiveObjects() { return g_liveObjects.load(); }

bool CVextor3IrisCamera::HasAbandonedThread() const
{
    return m_listenerThread.WasAbandoned() || m_monitorThread.WasAbandoned();
}

bool CVextor3IrisCamera::Create(int cameraType, VEXTOR3_WINDOW window, CVextor3Listener* listener, void* context)
{
    if (listener == nullptr) return false;
    std::lock_guard<Platform::CRecursiveLock> control(m_controlLock);
    {
        StateLockHold hold(m_stateLock);
        if (m_state == kStateReady || m_state == kStateCapturing) return false;
    }
    // A thread that could not be stopped may still run in these thread objects: they are never reused.
    if (HasAbandonedThread()) return false;
    const CameraModelRow* model = ChooseCameraModel(cameraType);
    if (model == nullptr) return false;

    m_window = window;
    m_listener = listener;
    m_context = context;
    const std::uint64_t session = ++g_lastSession;
    if (!m_monitorThread.Start(listener, context, this, session)) return false;
    if (!m_listenerThread.Start(listener, context, this)) {
        m_monitorThread.Stop();
        return false;
    }
    if (!m_pipeline.SetupImagePipeline(m_folder, model->modelCode)) {
        // An engine that cannot select frames would run the camera and never deliver.
        Platform::Trace("Vextor3_Create: frame selection for model code %d could not be set up\n", model->modelCode);
        m_listenerThread.Stop();
        m_monitorThread.Stop();
        return false;
    }

    SetDriver(nullptr);
    auto driver = MakeCameraDriver(*model);
    CopyText(m_pid, sizeof m_pid, driver->GetPid(), kIdTextCopy);
    CopyText(m_vid, sizeof m_vid, driver->GetVid(), kIdTextCopy);
    SetDriver(std::move(driver));

    StateLockHold hold(m_stateLock);
    m_modelCode = model->modelCode;
    m_session = session;
    m_state = kStateReady;
    return true;
}

bool CVextor3IrisCamera::Start(bool enrol, bool stopAfterCapture)
{
    std::lock_guard<Platform::CRecursiveLock> control(m_controlLock);
    StateLockHold hold(m_stateLock);
    // Checked before anything changes: a refused start leaves a paused one-shot run as it was.
    if (m_state != kStateReady) return false;
    m_captured = false;
    m_serialBuffer = nullptr;
    m_serialBufferLength = 0;
    m_serial[0] = '\0';
    SetPaused(false);
    m_stopAfterCapture = stopAfterCapture;
    m_frameCount = 0;
    m_pipeline.ResetImagePipeline();

    if (!m_driver || !m_driver->Open(m_pid, m_vid)) return false;
    m_pipeline.SetQualityThreshold(!enrol, 0.0);
    m_lastFrameTime = Platform::TickCount();
    if (!m_driver->Run(this, m_window)) return false;
    m_enrol = enrol;
    m_lastFrameTime = Platform::TickCount();
    m_listenerThread.Resume(enrol || stopAfterCapture);
    m_monitorThread.Resume();
    m_state = kStateCapturing;
    return true;
}

void CVextor3IrisCamera::Stop()
{
    std::lock_guard<Platform::CRecursiveLock> control(m_controlLock);
    StateLockHold hold(m_stateLock);
    if (m_state != kStateCapturing) return;
    SetPaused(true);
    if (m_driver) {
        // Closing the graph waits for the streaming thread, which may wait for the state lock in OnImage.
        // State 1 first, so a frame that gets the lock in the gap is not evaluated.
        m_state = kStateReady;
        m_stateLock.Unlock();
        m_driver->Close(true);
        m_stateLock.Lock(kInfiniteTimeout);
        CopySerial(m_driver->GetSerial(true));
    }
    PauseThreads();
    m_frameCount = 0;
    m_state = kStateReady;
}

void CVextor3IrisCamera::StopForClose(int state, int how)
{
    if (state != kStateCapturing) return;
    SetPaused(true);
    if (m_driver) {
        m_state = kStateReady;
        m_stateLock.Unlock();
        m_driver->Close(how == kCloseImmediate);
        m_stateLock.Lock(kInfiniteTimeout);
        const char* serial = m_driver->GetSerial(true);
        CopySerial(serial);
        if (m_serialBuffer != nullptr && m_serialBufferLength > 0)
            CopyText(m_serialBuffer, static_cast<std::size_t>(m_serialBufferLength), serial,
                     static_cast<std::size_t>(m_serialBufferLength - 1));
    }
    if (how != kCloseNoPause) PauseThreads();
    m_frameCount = 0;
    m_state = kStateReady;
}

void CVextor3IrisCamera::Close(int how)
{
    std::lock_guard<Platform::CRecursiveLock> control(m_controlLock);
    StateLockHold hold(m_stateLock);
    const int state = m_state;
    if (state != kStateReady && state != kStateCapturing) return;
    StopForClose(state, how);
    m_listenerThread.Stop();
    m_monitorThread.Stop();
    SetDriver(nullptr);
    m_pipeline.ReleaseImagePipeline();
    m_state = kStateClosed;
}

void CVextor3IrisCamera::SetDriver(std::shared_ptr<CICameraBase> driver)
{
    if (m_driver) WithdrawFeedbackDriver(m_driver.get());
    m_driver = std::move(driver);
    if (m_driver) PublishFeedbackDriver(m_driver);
}

void CVextor3IrisCamera::CopySerial(const char* text) { CopyText(m_serial, sizeof m_serial, text, kSerialTextSize - 1); }

void CVextor3IrisCamera::OnImage(double, std::uint8_t* frame, std::int32_t length)
{
    // Only whole 640 x 480 BGR24 frames are read or written.
    if (frame == nullptr || length != Platform::Capture::kFrameBytes) return;
    if (m_captured) return;
    {
        StateLockHold hold(m_stateLock);
        if (m_state == kStateCapturing) {
            m_lastFrameTime = Platform::TickCount();
            const std::uint32_t count = ++m_frameCount;
            if (count <= kDroppedFrames) {
                if (count == kDroppedFrames && m_driver) m_driver->controlIrDisplayLed(true);
                return;
            }
            if (!IsPaused()) ProcessFrame(frame);
        }
    }
    m_watermark.Apply(frame, static_cast<std::size_t>(length), CPreviewOverlay::kModeColour);
}

void CVextor3IrisCamera::ProcessFrame(std::uint8_t* frame)
{
    const FrameEvaluation evaluation = m_pipeline.OnFrame(frame, m_pipeline.MatchFlag(), this);
    const SelectionValue& current = evaluation.current;
    bool captured = false;
    if (current.valid && (!m_enrol || current.pairCount >= 1) && m_listenerThread.QueueImage(current, m_enrol)) {
        m_pipeline.ResetCurrent();
        if (m_enrol || m_stopAfterCapture) {
            captured = true;
            SetPaused(true);
        }
    }
    if (!captured) {
        if (m_driver) {
            if (!evaluation.best.candidateFound)
                m_driver->controlDisplayBlink(false);
            else if (m_frameCount > kBlinkAfterFrames)
                m_driver->controlDisplayBlink(true);
        }
        m_pipeline.ResetBest();
        return;
    }
    m_captured = true;
    // No frame is counted from now on: the monitor would soon take the quiet camera for a lost one while
    // the listener is still busy with the delivery. The listener pauses both threads afterwards.
    m_monitorThread.Pause();
    if (m_driver) m_driver->controlIrDisplayLed(kCapturedLedCode, true);
}

void CVextor3IrisCamera::OnCaptured() {}

void CVextor3IrisCamera::PauseThreads()
{
    m_listenerThread.Pause();
    m_monitorThread.Pause();
}

void CVextor3IrisCamera::SetPaused(bool paused)
{
    m_pauseLock.Lock(kInfiniteTimeout);
    m_paused = paused;
    m_pauseLock.Unlock();
}

bool CVextor3IrisCamera::IsPaused()
{
    m_pauseLock.Lock(kInfiniteTimeout);
    const bool paused = m_paused;
    m_pauseLock.Unlock();
    return paused;
}

bool CVextor3IrisCamera::CameraCountsAsConnected()
{
    bool countingFrames;
    std::uint32_t lastFrame;
    {
        StateLockHold hold(m_stateLock);
        // A run that paused by itself after its delivery ignores its frames on purpose: their silence says
        // nothing about the camera, so it is judged like a ready engine (the monitor is paused then too).
        countingFrames = m_state == kStateCapturing && !m_captured;
        lastFrame = m_lastFrameTime;
    }
    if (countingFrames) return static_cast<std::uint32_t>(Platform::TickCount() - lastFrame) < m_maxCntLatence;
    return FindDevice(m_pid, m_vid) >= 0;
}

bool CVextor3IrisCamera::IsConnected()
{
    // Whoever holds the control lock is changing the state (stopping, closing, destroying): waiting for it
    // could deadlock with a close that waits for this thread, and the next check sees the outcome.
    if (!m_controlLock.TryEnter()) return true;
    std::lock_guard<Platform::CRecursiveLock> control(m_controlLock, std::adopt_lock);
    if (CameraCountsAsConnected()) return true;
    Close(kCloseImmediate);
    return false;
}

int CVextor3IrisCamera::ReadSerial(char* buffer, int length)
{
    if (buffer == nullptr || length < 5) return VEXTOR3_E_NOT_CONNECTED;
    std::lock_guard<Platform::CRecursiveLock> control(m_controlLock);
    const char* text = nullptr;
    std::shared_ptr<CICameraBase> temporary;
    if (m_driver) {
        text = m_driver->GetSerial(true);
    } else {
        const int type = AttachedCameraType();
        if (type == kNoCameraType || kCameraModels[type].driver == CameraDriverKind::Vextor3) return VEXTOR3_E_NOT_CONNECTED;
        temporary = MakeCameraDriver(kCameraModels[type]);
        text = temporary->GetSerial(false);
    }
    if (text == nullptr) return VEXTOR3_E_NOT_CONNECTED;
    CopyText(buffer, static_cast<std::size_t>(length), text, static_cast<std::size_t>(length - 1));
    if (*text == '\0') {
        // Filled in when the run is next closed.
        StateLockHold hold(m_stateLock);
        m_serialBuffer = buffer;
        m_serialBufferLength = length;
    }
    return VEXTOR3_OK;
}

std::string CVextor3IrisCamera::SerialText()
{
    StateLockHold hold(m_stateLock);
    return m_serial;
}

std::shared_ptr<CICameraBase> CVextor3IrisCamera::Driver()
{
    StateLockHold hold(m_stateLock);
    return m_driver;
}

}  // namespace Corvane
