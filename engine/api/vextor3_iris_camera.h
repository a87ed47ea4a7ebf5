// The engine object: owns the camera driver and the engine's worker threads, keeps the run state (closed,
// ready, capturing), receives the camera's frames and hands them to frame selection, and starts, pauses
// and stops capture runs in enrolment or match mode.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/api/camera_models.h"
#include "engine/api/camera_monitor_thread.h"
#include "engine/api/captured_listener_thread.h"
#include "engine/api/image_pipeline.h"
#include "engine/api/preview_overlay.h"
#include "engine/api/vextor3_api.h"
#include "engine/camera/camera_base.h"
#include "engine/camera/camera_image_receiver.h"
#include "engine/threads/camera_threads.h"
#include "platform/os/lock.h"

namespace Corvane {

class CVextor3IrisCamera : public CICameraImageReceiver, public ICapturedListener, public ICameraConnection {
public:
    static constexpr int kStateClosed = 0;
    static constexpr int kStateReady = 1;
    static constexpr int kStateCapturing = 2;
    // Close: how the graph of a capturing run is stopped.
    static constexpr int kCloseGently = 0;     // Vextor3_Destroy and Vextor3_Status: the driver may finish first
    static constexpr int kCloseNoPause = 1;    // the threads are not paused (no caller uses it)
    static constexpr int kCloseImmediate = 2;  // the camera monitor: at once
    // Frames of a run that are dropped; the infrared LED goes on with the last of them.
    static constexpr std::uint32_t kDroppedFrames = 15;
    // Frames of a run after which a found candidate makes the display LED blink.
    static constexpr std::uint32_t kBlinkAfterFrames = 30;
    // LED code shown when a frame is captured (and switched off when a comparison fails).
    static constexpr int kCapturedLedCode = 16;
    static constexpr std::size_t kFolderSize = 260;
    static constexpr std::size_t kIdTextSize = 64;
    static constexpr std::size_t kSerialTextSize = 128;

    // Closed, with the library's `folder` (may be empty) and the staleness limit from "camera.cfg" in it.
    // `pipeline` null: the process-wide selection pipeline.
    explicit CVextor3IrisCamera(const char* folder, IImagePipeline* pipeline = nullptr);
    CVextor3IrisCamera(const CVextor3IrisCamera&) = delete;
    CVextor3IrisCamera& operator=(const CVextor3IrisCamera&) = delete;
    // Close(kCloseGently), then stops both threads.
    ~CVextor3IrisCamera() override;

    // Makes a closed engine ready: chooses the camera model, stores window, listener and context, starts
    // both threads paused, sets up frame selection and makes the model's driver. False (closed, its threads
    // stopped) for a null listener, an engine that is not closed, an unknown camera type with no known
    // camera attached, an engine whose thread once had to be left running, a thread that cannot start, or
    // frame selection that cannot be set up (traced).
    bool Create(int cameraType, VEXTOR3_WINDOW window, CVextor3Listener* listener, void* context);
    // Starts a capture run on a ready engine: opens the device, sets up selection for the capture kind and
    // runs the graph with this object as frame receiver. False (state unchanged) when not ready or when the
    // device cannot be opened or run.
    bool Start(bool enrol, bool stopAfterCapture);
    // Ends a capture run: the graph is closed at once, the serial text kept, the threads paused; ready.
    // Nothing happens unless capturing.
    void Stop();
    // Closes a ready or capturing engine: stops the run (`how`), both threads and the driver, releases frame
    // selection; closed.
    void Close(int how);

    // Streaming thread: counts, evaluates and watermarks one frame (see the frame hand-off).
    void OnImage(double sampleTime, std::uint8_t* frame, std::int32_t length) override;
    // Changes nothing.
    void OnCaptured() override;
    // Pauses the capture-listener and camera-monitor threads.
    void PauseThreads() override;
    // Camera monitor: when the camera does not count as connected, closes the engine at once and returns
    // false. When another state change is in progress it reports true (the next check decides).
    bool IsConnected() override;

    // While capturing and counting frames: a frame arrived less than MAX_CNT_LATENCE ms ago. Otherwise
    // (ready, or a run that paused by itself after its delivery): the model's device is present. Changes
    // nothing.
    bool CameraCountsAsConnected();
    // Sets or clears the pause flag (frames are then not evaluated).
    void SetPaused(bool paused);
    // The serial query behind Vextor3_GetSerial: VEXTOR3_OK with the text in `buffer`, VEXTOR3_E_NOT_CONNECTED
    // on failure (null buffer,
    // length below 5, no driver and no extension-unit camera attached, or no text).
    int ReadSerial(char* buffer, int length);

    // Identity of the ready period begun by the last successful Create (unique in the process).
    std::uint64_t Session() const { return m_session.load(); }
    int State() const { return m_state.load(); }
    int ModelCode() const { return m_modelCode.load(); }
    std::uint32_t MaxCntLatence() const { return m_maxCntLatence; }
    std::uint32_t FrameCount() const { return m_frameCount.load(); }
    bool IsCaptured() const { return m_captured.load(); }
    bool IsPaused();
    // The serial text kept at the last stop.
    std::string SerialText();
    std::shared_ptr<CICameraBase> Driver();
    CCapturedListenerThread& ListenerThread() { return m_listenerThread; }
    CIrisCamConnectionMonitorThread& MonitorThread() { return m_monitorThread; }

    // True on this engine's capture-listener thread (inside a listener callback).
    bool IsOnListenerThread() const { return m_listenerThread.IsOwnThread(); }
    // True once one of the engine's threads had to be left running: the object must never be freed.
    bool HasAbandonedThread() const;
    // Waits until the capture-listener thread has ended (after a stop asked for on that thread).
    void WaitForListenerThreadEnd() { m_listenerThread.WaitForEnd(); }

    // Engine objects alive in the process.
    static int LiveObjects();

private:
    // Close's stop of a capturing run, called with the state lock held once.
    void StopForClose(int state, int how);
    // Evaluates one frame (state lock held).
    void ProcessFrame(std::uint8_t* frame);
    // Replaces the driver (the LED feedback of failed comparisons follows it).
    void SetDriver(std::shared_ptr<CICameraBase> driver);
    void CopySerial(const char* text);

    IImagePipeline& m_pipeline;
    std::shared_ptr<CICameraBase> m_driver;
    CVextor3Listener* m_listener = nullptr;
    void* m_context = nullptr;
    VEXTOR3_WINDOW m_window = nullptr;
    char m_folder[kFolderSize] = {};
    char m_pid[kIdTextSize] = {};
    char m_vid[kIdTextSize] = {};
    std::uint32_t m_maxCntLatence = 0;
    char* m_serialBuffer = nullptr;
    int m_serialBufferLength = 0;
    char m_serial[kSerialTextSize] = {};
    std::atomic<bool> m_enrol{false};
    bool m_paused = false;  // under the pause lock
    std::atomic<bool> m_stopAfterCapture{true};
    std::atomic<std::uint32_t> m_lastFrameTime{0};
    std::atomic<std::uint32_t> m_frameCount{0};
    std::atomic<bool> m_captured{false};
    std::atomic<int> m_modelCode{0};
    std::atomic<int> m_state{kStateClosed};
    std::atomic<std::uint64_t> m_session{0};
    Vextor3Camera::CCriticalSectionWin m_stateLock;
    Vextor3Camera::CCriticalSectionWin m_pauseLock;
    // Serialises every state change (exports, the monitor's close); never taken by the streaming or the
    // capture-listener thread, so a change that waits for them cannot deadlock.
    Platform::CRecursiveLock m_controlLock;
    CCapturedListenerThread m_listenerThread;
    CIrisCamConnectionMonitorThread m_monitorThread;
    CPreviewOverlay m_watermark;
};

}  // namespace Corvane
