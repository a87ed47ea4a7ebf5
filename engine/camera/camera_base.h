// The camera driver interface the engine holds: device ids, open/run/close of the capture graph,
// the LEDs and the serial number.
#pragma once

#include <cstdint>

#include "engine/camera/camera_image_receiver.h"
#include "platform/capture/capture_port.h"

namespace Corvane {

// The preview window the engine hands to its driver: a picture box or any other preview target.
using PreviewWindow = Platform::Capture::IPreviewTarget*;

class CICameraBase {
public:
    // The model's PID text ("pid_3631").
    virtual const char* GetPid() const = 0;
    // The model's VID text ("vid_0AC8").
    virtual const char* GetVid() const = 0;
    // Finds the device whose path holds both texts and makes the graph objects; false when the device
    // is absent or an object cannot be made.
    virtual bool Open(const char* pid, const char* vid) = 0;
    // Builds and runs the capture graph: frames go to `receiver`, the picture to `preview` (may be null).
    // Requires a successful Open; false when the graph cannot be built or run.
    virtual bool Run(CICameraImageReceiver* receiver, PreviewWindow preview) = 0;
    // Forgets the cached LED state (after a new graph has started).
    virtual void ResetLedState() = 0;
    // Releases the graph; `immediate` stops at once, otherwise after the data in flight (models may
    // switch LEDs off or read the serial number first).
    virtual void Close(bool immediate) = 0;
    // Makes the display LED blink (on) or lie steady (off).
    virtual void controlDisplayBlink(bool on) = 0;
    // Switches the LEDs addressed by `code`; false when the write failed or the model has no such LEDs.
    virtual bool controlIrDisplayLed(int code, bool on) = 0;
    // Switches the infrared illuminator and the display LED; false when the write failed or was not verified.
    virtual bool controlIrDisplayLed(bool on) = 0;
    // The serial number text: the cached one, or (cached false) a fresh read where the model can; null
    // when a fresh read cannot reach the device.
    virtual const char* GetSerial(bool cached) = 0;
    virtual ~CICameraBase() = default;
    // Stops the graph (at once or after cueing) and releases every graph object.
    virtual void ReleaseGraph(bool immediate) = 0;
    // Position of the opened device in the video-input enumeration, -1 when none.
    virtual int GetDeviceIndex() const = 0;
};

}  // namespace Corvane
