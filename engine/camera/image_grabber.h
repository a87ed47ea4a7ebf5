// The sample-grabber callback of the UVC driver: hands every frame of the right size to the receiver.
#pragma once

#include <atomic>
#include <memory>

#include "engine/camera/camera_image_receiver.h"
#include "platform/capture/capture_port.h"

namespace Corvane {

// Lives inside its driver; the reference count is fixed (AddRef 1, Release 2) and never frees it.
class CImageGrabber : public Platform::Capture::ISampleGrabberCB {
public:
    // Bytes of one 640 x 480 RGB24 frame.
    static constexpr long kFrameBytes = 640 * 480 * 3;

    CImageGrabber() = default;
    CImageGrabber(const CImageGrabber&) = delete;
    CImageGrabber& operator=(const CImageGrabber&) = delete;

    // Answers the unknown and sample-grabber-callback interface ids with itself; kPointer for a null
    // `object`, kNoInterface (and null) for any other id.
    Platform::Capture::HResult QueryInterface(const Platform::Capture::Guid& iid, void** object) override;
    unsigned long AddRef() override { return 1; }
    unsigned long Release() override { return 2; }
    // Does nothing.
    Platform::Capture::HResult SampleCB(double sampleTime, void* sample) override;
    // Streaming thread: passes the frame to the receiver when one is stored. A frame that is not exactly
    // 640 x 480 x 3 bytes (or has no buffer) is dropped before anything reads it. Returns 0.
    Platform::Capture::HResult BufferCB(double sampleTime, std::uint8_t* buffer, long length) override;
    // Releases the filter and the interface and forgets the receiver.
    ~CImageGrabber() override;

    // The sample-grabber filter and its grabber interface, held while the graph is built.
    void SetFilter(std::shared_ptr<Platform::Capture::IFilter> filter,
                   std::shared_ptr<Platform::Capture::ISampleGrabber> grabber);
    const std::shared_ptr<Platform::Capture::IFilter>& Filter() const { return m_filter; }
    const std::shared_ptr<Platform::Capture::ISampleGrabber>& Grabber() const { return m_grabber; }
    // Releases the filter and the interface (the receiver stays).
    void ReleaseFilter();
    // The receiver BufferCB passes frames to (not owned; null: frames are dropped).
    void SetReceiver(CICameraImageReceiver* receiver) { m_receiver = receiver; }

private:
    std::shared_ptr<Platform::Capture::IFilter> m_filter;
    std::shared_ptr<Platform::Capture::ISampleGrabber> m_grabber;
    std::atomic<CICameraImageReceiver*> m_receiver{nullptr};
};

}  // namespace Corvane
