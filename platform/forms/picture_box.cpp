/*
 * Shows a still image plus a live preview fed from another thread. Present copies each frame into
 * a top-down picture and stores it as the latest frame in a shared PreviewState under its lock. At
 * most one TakeFrame call is queued for the window's thread at a time; frames that arrive
 * meanwhile replace the stored one, so the window always paints the newest. The box's size is
 * mirrored into the shared state, so ClientRect can answer from the streaming thread.
 */
#include "platform/forms/picture_box.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include <QImage>
#include <QPainter>
#include <QResizeEvent>
#include <QWidget>

#include "platform/forms/call_queue.h"
#include "platform/forms/qt_convert.h"
#include "platform/os/trace.h"

namespace Platform {
namespace Forms {

namespace {

// Frames wider or taller than this are refused before any size arithmetic or allocation.
constexpr int kLargestFrameSide = 4096;

QRect ToQt(const Capture::Rect& rect)
{
    // Width and height come from the edges: left 10, right 50 gives width 40.
    return QRect(static_cast<int>(rect.left), static_cast<int>(rect.top), static_cast<int>(rect.right - rect.left),
                 static_cast<int>(rect.bottom - rect.top));
}

// The frame's rows top-down, in a picture of its own; null when the frame's sizes do not fit its length.
QImage CopyFrame(const Capture::Frame& frame)
{
    if (!frame.data || frame.width <= 0 || frame.height <= 0 || frame.width > kLargestFrameSide ||
        frame.height > kLargestFrameSide)
        return QImage();
    // Frames are three bytes per pixel, with rows packed and stored bottom-up. A 640 x 480 frame
    // needs at least 921600 bytes, and the picture's row 0 is copied from byte 479 x 1920.
    const long rowBytes = static_cast<long>(frame.width) * 3;
    if (frame.length < rowBytes * frame.height) return QImage();
    QImage picture(frame.width, frame.height, QImage::Format_BGR888);
    // A picture the toolkit could not allocate comes back null and is dropped like a bad frame.
    if (picture.isNull()) return picture;
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(picture.scanLine(y), frame.data + (frame.height - 1 - y) * rowBytes, static_cast<std::size_t>(rowBytes));
    return picture;
}

}  // namespace

// What the streaming thread hands to the window's thread, and the box's size it reads.
struct PictureBox::PreviewState {
    std::mutex lock;
    // True from the time a TakeFrame call is queued until that call runs. It keeps the queue at
    // one waiting call however fast frames arrive.
    bool posted = false;
    // The newest frame not yet taken by the window's thread; null once taken or cleared.
    QImage latest;
    QRect source;
    QRect destination;
    // The box's size as last noted on the window's thread, read under the lock by ClientRect from
    // any thread.
    int width = 0;
    int height = 0;
    // Counts dropped frames; only the first one is traced.
    std::atomic<std::uint64_t> refused{0};
};

class PictureBox::View : public QWidget {
public:
    explicit View(std::shared_ptr<PreviewState> preview) : state(std::move(preview)) {}

    std::shared_ptr<PreviewState> state;
    QImage image;
    PictureBoxSizeMode sizeMode = PictureBoxSizeMode::Normal;
    QImage frame;
    QRect frameSource;
    QRect frameDestination;
    // Counts frames taken for painting; it is touched only on the window's thread.
    std::uint64_t frames = 0;

    // Window's thread: takes the latest frame over for painting.
    void TakeFrame()
    {
        {
            std::lock_guard<std::mutex> guard(state->lock);
            // The flag is cleared before the frame is taken, so a frame stored after this lock is
            // released queues a fresh call rather than being left behind.
            state->posted = false;
            // After ClearPreview nothing is stored, so the call ends without a repaint.
            if (state->latest.isNull()) return;
            frame = std::move(state->latest);
            state->latest = QImage();
            frameSource = state->source;
            frameDestination = state->destination;
        }
        ++frames;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The still image is painted first and the live frame over it, so a frame hides the image
        // where they overlap.
        if (!image.isNull()) {
            if (sizeMode == PictureBoxSizeMode::StretchImage)
                painter.drawImage(rect(), image);
            else
                painter.drawImage(0, 0, image);
        }
        if (frame.isNull()) return;
        const QRect whole(0, 0, frame.width(), frame.height());
        // The source is clipped to the frame, and an empty result means the whole frame: a source
        // of (600, 0, 100, 100) on a 640 x 480 frame becomes (600, 0, 40, 100).
        QRect source = frameSource.intersected(whole);
        if (source.isEmpty()) source = whole;
        // An empty destination stretches the frame over the whole box.
        const QRect destination = frameDestination.isEmpty() ? rect() : frameDestination;
        painter.drawImage(destination, frame, source);
    }

    void resizeEvent(QResizeEvent* event) override { NoteSize(event->size()); }

public:
    // The toolkit tells a hidden widget of its new size only when it is shown: the size is noted at
    // once when the program sets it, and again whenever the toolkit resizes the box.
    void NoteSize(const QSize& size)
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->width = size.width();
        state->height = size.height();
    }
};

// The view and the box share the one PreviewState: the view takes it from make_shared, and
// m_preview copies its pointer.
PictureBox::PictureBox(Control& parent, const std::string& name)
    : Control(&parent, name, new View(std::make_shared<PreviewState>())),
      m_view(static_cast<View*>(Widget())),
      m_preview(m_view->state),
      m_calls(CallQueue::Create())
{
    m_view->NoteSize(m_view->size());
}

void PictureBox::SetSize(int width, int height)
{
    Control::SetSize(width, height);
    // The size is read back from the widget after Control sets it, so the mirror holds what the
    // widget actually took.
    m_view->NoteSize(m_view->size());
}

// The destructor body runs before Control's destructor, so the queue is shut while the view still
// exists.
PictureBox::~PictureBox() { m_calls->Shutdown(); }

void PictureBox::SetImage(const Bitmap& image)
{
    m_image = image;
    m_view->image = Forms::ToQt(image);
    m_view->update();
}

void PictureBox::SetSizeMode(PictureBoxSizeMode mode)
{
    m_sizeMode = mode;
    m_view->sizeMode = mode;
    m_view->update();
}

Capture::Rect PictureBox::ClientRect() const
{
    // Callable from the streaming thread, as it reads only the mirrored size under the lock.
    std::lock_guard<std::mutex> guard(m_preview->lock);
    return Capture::Rect{0, 0, m_preview->width, m_preview->height};
}

void PictureBox::Present(const Capture::Frame& frame, const Capture::Rect& source, const Capture::Rect& destination)
{
    QImage picture = CopyFrame(frame);
    if (picture.isNull()) {
        // fetch_add returns the count before the increment, so only the first refused frame is
        // traced.
        if (m_preview->refused.fetch_add(1) == 0)
            Platform::Trace("forms: preview frame dropped: %d x %d in %ld bytes\n", frame.width, frame.height,
                            frame.length);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_preview->lock);
        m_preview->latest = std::move(picture);
        m_preview->source = ToQt(source);
        m_preview->destination = ToQt(destination);
        // A call is already waiting, and it will take this newer frame, so nothing more is queued.
        if (m_preview->posted) return;
        m_preview->posted = true;
    }
    // The view lives as long as the queue is open: the box shuts the queue before its view goes.
    View* view = m_view;
    // The view pointer is captured by value, since the lambda runs later on the window's thread.
    m_calls->BeginInvoke([view] { view->TakeFrame(); });
}

std::uint64_t PictureBox::PreviewFrames() const { return m_view->frames; }

std::uint64_t PictureBox::RefusedFrames() const { return m_preview->refused.load(); }

void PictureBox::ClearPreview()
{
    {
        std::lock_guard<std::mutex> guard(m_preview->lock);
        // Dropping the stored frame makes a TakeFrame that is already queued return without
        // painting. That call still clears the posted flag.
        m_preview->latest = QImage();
    }
    m_view->frame = QImage();
    m_view->update();
}

}  // namespace Forms
}  // namespace Platform
