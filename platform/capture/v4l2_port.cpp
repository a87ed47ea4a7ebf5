/*
 * Implements the capture port over Linux V4L2. It lists capture nodes, binds a filter to a node
 * opened once and shared through CDeviceFile, and parses the node's USB descriptors so that
 * extension units can be reached with UVCIOC_CTRL_QUERY. StartStreaming creates a CV4l2Stream that
 * settles on 640 x 480 GREY or YUYV, maps the buffers it requests and runs on its own thread,
 * turning each dequeued buffer into BGR for the callback. The filter and the thread share the
 * stream, so whichever lets go last turns it off. Thread-local owner pointers let a callback stop
 * its own stream without joining itself.
 */
#include "platform/capture/v4l2_port.h"

#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/capture/uvc_descriptors.h"
#include "platform/os/trace.h"

namespace Platform {
namespace Capture {

namespace {

// Repeats the call while a signal interrupts it, so callers see only real failures and can read
// errno from the final attempt.
int Ioctl(int fd, unsigned long request, void* argument)
{
    int r;
    do {
        r = ::ioctl(fd, request, argument);
    } while (r < 0 && errno == EINTR);
    return r;
}

// An open device node, shared by a filter, its extension control and its stream.
class CDeviceFile {
public:
    // Takes ownership of fd; a negative fd is never closed. Copying is deleted so that the fd is
    // closed exactly once.
    explicit CDeviceFile(int fd) : m_fd(fd) {}
    ~CDeviceFile()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    CDeviceFile(const CDeviceFile&) = delete;
    CDeviceFile& operator=(const CDeviceFile&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// Reaches the extension unit whose GUID is the request's property set (the node id only says that
// the caller found an extension unit; a camera may have several).
class CV4l2ExtensionControl final : public IExtensionControl {
public:
    CV4l2ExtensionControl(std::shared_ptr<CDeviceFile> file, std::vector<UvcUnit> units,
                          std::shared_ptr<CGraphHooks> hooks)
        : m_file(std::move(file)), m_units(std::move(units)), m_token(std::move(hooks))
    {
    }

    // Turns a KS-style property request into a UVC GET_CUR or SET_CUR on the extension unit whose
    // GUID equals the property set.
    HResult KsProperty(const KspNode* property, std::uint32_t propertyLength, void* data, std::uint32_t dataLength,
                       std::uint32_t* bytesReturned) override
    {
        // Zeroed first, so that every failure reports zero bytes.
        if (bytesReturned) *bytesReturned = 0;
        if (!property || !data) return kPointer;
        const std::uint32_t flags = property->property.flags;
        const bool isSet = (flags & kPropertySet) != 0;
        const bool isGet = (flags & kPropertyGet) != 0;
        // Exactly one of get and set must be asked for. dataLength must fit query.size, which is
        // 16 bits, and the id must fit the 8-bit selector; id 0 is refused.
        if (propertyLength != sizeof(KspNode) || isSet == isGet || dataLength == 0 || dataLength > 0xFFFF ||
            property->property.id == 0 || property->property.id > 0xFF)
            return kInvalidArgument;
        const UvcUnit* unit = nullptr;
        for (const auto& u : m_units)
            if (u.subtype == kUvcExtensionUnit && u.extensionCode == property->property.set) unit = &u;
        if (!unit) return kNotFound;

        uvc_xu_control_query query{};
        query.unit = unit->id;
        query.selector = static_cast<__u8>(property->property.id);
        query.query = isSet ? UVC_SET_CUR : UVC_GET_CUR;
        query.size = static_cast<__u16>(dataLength);
        query.data = static_cast<__u8*>(data);
        if (Ioctl(m_file->Fd(), UVCIOC_CTRL_QUERY, &query) < 0) return ResultFromErrno(errno);
        // A successful get reports the whole buffer, since the query was sized to dataLength.
        if (isGet && bytesReturned) *bytesReturned = dataLength;
        return kOk;
    }

private:
    std::shared_ptr<CDeviceFile> m_file;
    std::vector<UvcUnit> m_units;
    CLiveToken m_token;
};

struct MappedBuffer {
    // MAP_FAILED marks a buffer that was never mapped, so Release skips it.
    void* start = MAP_FAILED;
    std::size_t length = 0;
};

// One stream of a device node: its format, mapped buffers and stop request. Shared by the filter and
// the streaming thread, so that whichever lets go last turns the stream off and unmaps the buffers.
class CV4l2Stream {
public:
    CV4l2Stream(std::shared_ptr<CDeviceFile> file, std::string node, LumaRange luma)
        : m_file(std::move(file)), m_node(std::move(node)), m_luma(luma)
    {
    }
    ~CV4l2Stream() { Release(); }
    CV4l2Stream(const CV4l2Stream&) = delete;
    CV4l2Stream& operator=(const CV4l2Stream&) = delete;

    // Fixes 640 x 480 in GREY or YUYV, maps the buffers and turns the stream on.
    HResult Prepare()
    {
        const int fd = m_file->Fd();
        std::uint32_t chosen = 0;
        v4l2_fmtdesc desc{};
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        for (desc.index = 0; Ioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
            // GREY wins wherever it appears in the list; YUYV is taken only while nothing has been
            // chosen yet.
            if (desc.pixelformat == V4L2_PIX_FMT_GREY) chosen = V4L2_PIX_FMT_GREY;
            if (desc.pixelformat == V4L2_PIX_FMT_YUYV && chosen == 0) chosen = V4L2_PIX_FMT_YUYV;
        }
        if (chosen == 0) {
            Trace("v4l2: %s offers neither GREY nor YUYV\n", m_node.c_str());
            return kNotFound;
        }
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = kFrameWidth;
        format.fmt.pix.height = kFrameHeight;
        format.fmt.pix.pixelformat = chosen;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        if (Ioctl(fd, VIDIOC_S_FMT, &format) < 0) return ResultFromErrno(errno);
        // VIDIOC_S_FMT may adjust what it was given, so anything other than exactly 640 x 480 in
        // the chosen format is refused instead of converted.
        if (format.fmt.pix.width != static_cast<__u32>(kFrameWidth) ||
            format.fmt.pix.height != static_cast<__u32>(kFrameHeight) || format.fmt.pix.pixelformat != chosen) {
            Trace("v4l2: %s cannot stream 640 x 480\n", m_node.c_str());
            return kNotFound;
        }
        m_pixelFormat = chosen;
        // bytesperline may exceed the width times the bytes per pixel; it goes to the converters
        // as the stride.
        m_stride = format.fmt.pix.bytesperline;

        v4l2_requestbuffers request{};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (Ioctl(fd, VIDIOC_REQBUFS, &request) < 0) return ResultFromErrno(errno);
        // Set before the count check, so that buffers the driver granted are freed even when too
        // few were granted.
        m_requested = true;
        if (request.count < 2) return kFail;
        for (std::uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (Ioctl(fd, VIDIOC_QUERYBUF, &buffer) < 0) return ResultFromErrno(errno);
            MappedBuffer mapped;
            mapped.length = buffer.length;
            mapped.start = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
            if (mapped.start == MAP_FAILED) return ResultFromErrno(errno);
            // Recorded before queueing, so that a failed VIDIOC_QBUF still leaves the mapping to
            // be unmapped.
            m_buffers.push_back(mapped);
            if (Ioctl(fd, VIDIOC_QBUF, &buffer) < 0) return ResultFromErrno(errno);
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(fd, VIDIOC_STREAMON, &type) < 0) return ResultFromErrno(errno);
        m_streaming = true;
        return kOk;
    }

    void RequestStop() { m_stop = true; }
    bool StopRequested() const { return m_stop; }

    // Streaming thread: waits for filled buffers, converts each to BGR bottom-up and delivers it.
    // A lost device ends the loop; the engine notices that the frames stopped.
    void Loop(const std::function<void(Frame&)>& deliver)
    {
        const int fd = m_file->Fd();
        // One BGR buffer is reused for every frame; frame.data points into it and stays valid only
        // during deliver.
        std::vector<std::uint8_t> bgr(static_cast<std::size_t>(kFrameBytes));
        const auto start = std::chrono::steady_clock::now();
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, 100);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                Trace("v4l2: %s stopped delivering\n", m_node.c_str());
                break;
            }
            if (r == 0) continue;
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (Ioctl(fd, VIDIOC_DQBUF, &buffer) < 0) {
                // The fd is non-blocking, so VIDIOC_DQBUF can report EAGAIN even after poll; the
                // loop simply polls again.
                if (errno == EAGAIN) continue;
                Trace("v4l2: %s stopped delivering\n", m_node.c_str());
                break;
            }
            bool converted = false;
            // Buffers with an out-of-range index or the error flag are not converted, but they are
            // still queued again below.
            if (buffer.index < m_buffers.size() && (buffer.flags & V4L2_BUF_FLAG_ERROR) == 0) {
                const auto* data = static_cast<const std::uint8_t*>(m_buffers[buffer.index].start);
                // bytesused is clamped to the mapped length, so a converter is never handed more
                // bytes than were mapped.
                const std::size_t used = std::min<std::size_t>(buffer.bytesused, m_buffers[buffer.index].length);
                converted = m_pixelFormat == V4L2_PIX_FMT_GREY
                                ? ConvertGreyToBgr(data, used, kFrameWidth, kFrameHeight, m_stride, bgr.data())
                                : ConvertYuyvToBgr(data, used, kFrameWidth, kFrameHeight, m_stride, m_luma, bgr.data());
            }
            if (converted) {
                Frame frame;
                // The sample time is in seconds since this loop started.
                frame.sampleTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                frame.data = bgr.data();
                frame.length = kFrameBytes;
                frame.width = kFrameWidth;
                frame.height = kFrameHeight;
                deliver(frame);
            }
            // Every dequeued buffer goes back to the driver; if that fails, the loop ends.
            if (Ioctl(fd, VIDIOC_QBUF, &buffer) < 0) break;
        }
    }

private:
    // Turns the stream off, unmaps the buffers, then frees the driver's buffers with a zero-count
    // VIDIOC_REQBUFS. Each step runs only if Prepare got that far.
    void Release()
    {
        const int fd = m_file->Fd();
        if (m_streaming) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            Ioctl(fd, VIDIOC_STREAMOFF, &type);
        }
        for (auto& b : m_buffers)
            if (b.start != MAP_FAILED) ::munmap(b.start, b.length);
        if (m_requested) {
            v4l2_requestbuffers request{};
            request.count = 0;
            request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            request.memory = V4L2_MEMORY_MMAP;
            Ioctl(fd, VIDIOC_REQBUFS, &request);
        }
    }

    std::shared_ptr<CDeviceFile> m_file;
    std::string m_node;
    LumaRange m_luma;
    // Atomic because other threads set it while the loop reads it.
    std::atomic<bool> m_stop{false};
    std::vector<MappedBuffer> m_buffers;
    bool m_requested = false;
    bool m_streaming = false;
    std::uint32_t m_pixelFormat = 0;
    std::size_t m_stride = 0;
};

// Set on a streaming thread: the filter that runs it and its stream.
thread_local const void* t_streamOwner = nullptr;
// Set when a streaming thread starts, so that filter calls made from inside deliver can recognise
// their own thread.
thread_local CV4l2Stream* t_stream = nullptr;

class CV4l2CaptureFilter final : public ICaptureFilter {
public:
    CV4l2CaptureFilter(V4l2DeviceInfo info, std::shared_ptr<CDeviceFile> file, std::vector<UvcUnit> units,
                       LumaRange luma, std::shared_ptr<CGraphHooks> hooks)
        : m_info(std::move(info)), m_file(std::move(file)), m_units(std::move(units)), m_luma(luma),
          m_token(std::move(hooks))
    {
    }

    // If the last reference is dropped inside the callback, the destructor runs on the streaming
    // thread, and joining would wait on itself. In that case the thread is detached and only the
    // stop request is left.
    ~CV4l2CaptureFilter() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stream) m_stream->RequestStop();
        if (!m_thread.joinable()) return;
        if (t_streamOwner == this)
            m_thread.detach();  // the thread keeps its own share of the stream
        else
            m_thread.join();
    }

    std::shared_ptr<ITopologyInfo> QueryTopologyInfo() override
    {
        // Without parsed units there is no topology to report.
        if (m_units.empty()) return nullptr;
        std::vector<Guid> nodeTypes;
        for (const UvcUnit& unit : m_units)
            nodeTypes.push_back(unit.subtype == kUvcExtensionUnit ? kNodeTypeDevSpecific : kNodeTypeOther);
        return MakeNodeListTopology(std::move(nodeTypes), {}, m_token.Hooks());
    }

    std::shared_ptr<IExtensionControl> QueryExtensionControl() override
    {
        for (const auto& u : m_units)
            if (u.subtype == kUvcExtensionUnit)
                return std::make_shared<CV4l2ExtensionControl>(m_file, m_units, m_token.Hooks());
        return nullptr;
    }

    void NativeVideoSize(int* width, int* height) const override
    {
        *width = kFrameWidth;
        *height = kFrameHeight;
    }

    HResult StartStreaming(std::function<void(Frame&)> deliver) override
    {
        // A callback cannot restart its own stream, because that would mean joining its own
        // thread.
        if (t_streamOwner == this) return kUnexpected;
        std::lock_guard<std::mutex> guard(m_lock);
        // A running stream that has not been asked to stop makes this call a no-op. A stream
        // stopped earlier from its own callback is joined here before a new one starts.
        if (m_thread.joinable()) {
            if (m_stream && !m_stream->StopRequested()) return kOk;
            m_thread.join();  // stopped from its own callback earlier; it is finishing
        }
        // Each start makes a fresh stream on the shared device file. If Prepare fails, the stream
        // is destroyed and its destructor undoes the partial setup.
        auto stream = std::make_shared<CV4l2Stream>(m_file, m_info.deviceNode, m_luma);
        const HResult hr = stream->Prepare();
        if (!Succeeded(hr)) return hr;
        m_stream = stream;
        // The thread holds its own share of the stream, so the stream outlives m_stream.reset()
        // and a detached filter.
        m_thread = std::thread([this, stream, deliver = std::move(deliver)] {
            t_streamOwner = this;
            t_stream = stream.get();
            stream->Loop(deliver);
        });
        return kOk;
    }

    void StopStreaming() override
    {
        if (t_streamOwner == this) {
            // Uses t_stream instead of m_stream and takes no lock. The finished thread is joined
            // later by the next StartStreaming, StopStreaming or the destructor.
            t_stream->RequestStop();  // cannot wait for itself: the loop ends after this frame
            return;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stream) m_stream->RequestStop();
        if (m_thread.joinable()) m_thread.join();
        // The thread has already been joined, so dropping this share releases the stream here.
        m_stream.reset();
    }

private:
    V4l2DeviceInfo m_info;
    std::shared_ptr<CDeviceFile> m_file;
    std::vector<UvcUnit> m_units;
    LumaRange m_luma;
    CLiveToken m_token;

    std::mutex m_lock;
    std::thread m_thread;
    std::shared_ptr<CV4l2Stream> m_stream;
};

// A file that cannot be opened gives an empty vector; parsing then finds no units.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // sysfs descriptor files are a few kilobytes; bound the read all the same.
    std::vector<std::uint8_t> bytes;
    char buffer[4096];
    // The cap is checked before each 4 KiB read, so the read stops once about 1 MiB (1,048,576
    // bytes) has been collected.
    while (in && bytes.size() < (1u << 20)) {
        in.read(buffer, sizeof buffer);
        // gcount also covers the short final read at the end of the file.
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    }
    return bytes;
}

}  // namespace

bool IsV4l2CaptureNode(const std::string& node)
{
    // The node is opened non-blocking only to query it and is closed right away.
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    v4l2_capability caps{};
    const bool ok = Ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
    ::close(fd);
    if (!ok) return false;
    // When the driver reports per-node capabilities, those are used instead of the capabilities of
    // the whole device.
    const std::uint32_t deviceCaps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    // Both flags are required, because the stream uses mmap streaming I/O.
    return (deviceCaps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (deviceCaps & V4L2_CAP_STREAMING) != 0;
}

CV4l2CapturePort::CV4l2CapturePort(V4l2PortOptions options)
    : m_options(std::move(options))
{
}

std::vector<V4l2DeviceInfo> CV4l2CapturePort::Devices() const
{
    // The devices are listed again on every call, so enumeration and binding see the nodes present
    // at that moment.
    return EnumerateV4l2Devices(m_options.sysfsRoot, m_options.devRoot, IsV4l2CaptureNode);
}

HResult CV4l2CapturePort::EnumerateVideoInputs(std::vector<DeviceEntry>* devices)
{
    if (!devices) return kPointer;
    devices->clear();
    for (const auto& info : Devices()) {
        DeviceEntry entry;
        entry.devicePath = info.devicePath;
        entry.node = info.deviceNode;
        devices->push_back(std::move(entry));
    }
    return kOk;
}

std::shared_ptr<ICaptureFilter> CV4l2CapturePort::BindCaptureFilter(const DeviceEntry& entry)
{
    for (const auto& info : Devices()) {
        if (info.deviceNode != entry.node) continue;
        // Each bind opens its own fd. The descriptors are read after the node has been opened, and
        // unreadable descriptors give a filter that streams but offers no topology or extension
        // control.
        const int fd = ::open(info.deviceNode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        auto file = std::make_shared<CDeviceFile>(fd);
        const auto bytes = ReadFileBytes(info.descriptorsFile);
        auto units = ParseVideoControlUnits(bytes.data(), bytes.size(), info.interfaceNumber);
        return std::make_shared<CV4l2CaptureFilter>(info, std::move(file), std::move(units), m_options.luma, m_hooks);
    }
    return nullptr;
}

std::shared_ptr<IFilterGraph> CV4l2CapturePort::CreateFilterGraph() { return MakeFilterGraph(m_hooks); }

std::shared_ptr<ICaptureGraphBuilder> CV4l2CapturePort::CreateCaptureGraphBuilder()
{
    return MakeCaptureGraphBuilder(m_hooks);
}

std::shared_ptr<ISampleGrabberFilter> CV4l2CapturePort::CreateSampleGrabber() { return MakeSampleGrabber(m_hooks); }

std::shared_ptr<IVideoRendererFilter> CV4l2CapturePort::CreateVideoRenderer() { return MakeVideoRenderer(m_hooks); }

}  // namespace Capture
}  // namespace Platform
