// A picture box: shows a bitmap (at its size or stretched), and is the preview target the camera
// engine renders its live picture into. Frames come on the streaming thread: each is copied there and
// shown on the window's thread, scaled into the box; frames that arrive while the window's thread is
// busy replace each other, so a busy window never holds more than one waiting frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/capture/capture_port.h"
#include "platform/forms/control.h"

namespace Platform {
namespace Forms {

class CallQueue;

enum class PictureBoxSizeMode { Normal, StretchImage };

class PictureBox : public Control, public Capture::IPreviewTarget {
public:
    // An empty box. Window's thread only, like every call below unless it says otherwise.
    PictureBox(Control& parent, const std::string& name);
    // Frames presented from now on are dropped. The streaming thread must have stopped presenting to
    // this box before it is destroyed (the capture graph's rule for its preview target).
    ~PictureBox() override;

    void SetSize(int width, int height) override;

    const Bitmap& Image() const { return m_image; }
    // Shows a copy of `image`; an empty bitmap shows none.
    void SetImage(const Bitmap& image);
    PictureBoxSizeMode SizeMode() const { return m_sizeMode; }
    void SetSizeMode(PictureBoxSizeMode mode);

    // --- preview target (any thread) ---
    // {0, 0, width, height} of the box.
    Capture::Rect ClientRect() const override;
    // Copies the `source` part of `frame` (24-bit BGR, rows of width x 3 bytes, bottom-up) to be
    // drawn scaled into `destination` of the box (empty rectangles: the whole frame, the whole box).
    // A frame whose sizes do not fit its length, or larger than 4096 x 4096, is dropped.
    void Present(const Capture::Frame& frame, const Capture::Rect& source, const Capture::Rect& destination) override;

    // Frames that reached the window's thread so far.
    std::uint64_t PreviewFrames() const;
    // Frames dropped by Present because their sizes were wrong (any thread).
    std::uint64_t RefusedFrames() const;
    // Stops showing the last preview frame (the picture underneath shows again).
    void ClearPreview();

private:
    struct PreviewState;
    class View;

    View* m_view;
    std::shared_ptr<PreviewState> m_preview;
    std::shared_ptr<CallQueue> m_calls;
    Bitmap m_image;
    PictureBoxSizeMode m_sizeMode = PictureBoxSizeMode::Normal;
};

}  // namespace Forms
}  // namespace Platform
