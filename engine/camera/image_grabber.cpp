/*
 * Implements the sample-grabber callback. QueryInterface answers only its own two ids, and
 * BufferCB forwards frames of the right size to the atomically stored receiver. SetFilter and
 * ReleaseFilter hold the grabber filter and interface while the graph uses them.
 */
#include "engine/camera/image_grabber.h"

namespace Corvane {

using namespace Platform::Capture;

HResult CImageGrabber::QueryInterface(const Guid& iid, void** object)
{
    if (!object) return kPointer;
    if (iid == kIidUnknown || iid == kIidSampleGrabberCB) {
        *object = static_cast<ISampleGrabberCB*>(this);
        return kOk;
    }
    *object = nullptr;
    return kNoInterface;
}

HResult CImageGrabber::SampleCB(double, void*) { return 0; }

HResult CImageGrabber::BufferCB(double sampleTime, std::uint8_t* buffer, long length)
{
    // The engine reads and watermarks exactly one 640 x 480 x 3 frame; anything else is outside input
    // it must not touch.
    if (!buffer || length != kFrameBytes) return 0;
    // The receiver is loaded once per frame, so a concurrent SetReceiver cannot switch it partway
    // through the call.
    CICameraImageReceiver* receiver = m_receiver.load();
    if (receiver) receiver->OnImage(sampleTime, buffer, static_cast<std::int32_t>(length));
    return 0;
}

CImageGrabber::~CImageGrabber()
{
    ReleaseFilter();
    m_receiver = nullptr;
}

void CImageGrabber::SetFilter(std::shared_ptr<IFilter> filter, std::shared_ptr<ISampleGrabber> grabber)
{
    m_filter = std::move(filter);
    m_grabber = std::move(grabber);
}

void CImageGrabber::ReleaseFilter()
{
    m_grabber.reset();
    m_filter.reset();
}

}  // namespace Corvane
