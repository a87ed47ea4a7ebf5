/*
 * Tests PictureBox as the target of camera frames. Present is called from a thread other than the
 * window's with a 24-bit bottom-up frame and source and destination rectangles, and the box copies
 * the pixels. The window thread later draws them flipped and scaled and counts them in
 * PreviewFrames; malformed frames are counted in RefusedFrames instead. The hand-over only shows
 * once the window thread processes events, so tests wait with Application::RunUntil under a
 * WaitBound limit and then compare screenshot pixels. Static images, ClientRect read from other
 * threads, a live preview through the simulated capture graph and a label over the preview are
 * covered too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <QFontDatabase>
#include <QFontInfo>
#include <QWidget>

#include "forms_test_support.h"
#include "platform/capture/simulated_port.h"
#include "platform/capture/synthetic_frame_source.h"
#include "platform/forms/form.h"
#include "platform/forms/form_driver.h"
#include "platform/forms/label.h"
#include "platform/forms/picture_box.h"
#include "testsupport/wait_bound.h"

using namespace FormsTest;
using namespace std::chrono_literals;
namespace Capture = Platform::Capture;
using Corvane::testsupport::WaitBound;

namespace {

class PictureBoxes : public FormsTest::FormsTest {};

// Colours are written as 0xRRGGBB, the form TestFrame and PixelAt use.
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kGreen = 0x00FF00;

// Presents `frame` from a thread of its own, as the streaming thread does.
void PresentFromAnotherThread(PictureBox& box, const Capture::Frame& frame, const Capture::Rect& source,
                              const Capture::Rect& destination)
{
    // Joined before returning, so the caller's frame buffer outlives the call made on the other
    // thread.
    std::thread streaming([&] { box.Present(frame, source, destination); });
    streaming.join();
}

}  // namespace

TEST_F(PictureBoxes, FrameIsCopiedFlippedAndScaledIntoTheBox)
{
    Form form;
    PictureBox picCam(form, "picCam");
    picCam.SetBounds(0, 0, 320, 240);
    TestFrame frame(640, 480, kRed, kBlue);
    // A 640x480 frame goes into the 320x240 box, halving it in each direction.
    PresentFromAnotherThread(picCam, frame.frame, Capture::Rect{0, 0, 640, 480}, picCam.ClientRect());
    // The stream reuses its buffer at once: what is shown must be the copy.
    std::memset(frame.bytes.data(), 0, frame.bytes.size());
    ASSERT_TRUE(Application::RunUntil([&] { return picCam.PreviewFrames() == 1; }, WaitBound(5s)));

    const Bitmap shot = Screenshot(picCam);
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 240);
    // Buffer rows 0 to 239 are the blue bottom half. After flipping and halving, screenshot rows 0
    // to 119 are red and 120 to 239 blue, and the four probes sit just inside each half.
    EXPECT_EQ(PixelAt(shot, 5, 5), kRed) << "top of the picture at the top (the frame is bottom-up)";
    EXPECT_EQ(PixelAt(shot, 315, 115), kRed);
    EXPECT_EQ(PixelAt(shot, 5, 125), kBlue);
    EXPECT_EQ(PixelAt(shot, 315, 235), kBlue) << "scaled to fill the box";
}

TEST_F(PictureBoxes, SourceAndDestinationPartsAreHonoured)
{
    Form form;
    PictureBox box(form, "picCam");
    box.SetBounds(0, 0, 200, 100);
    box.SetBackColor(Color::Black());
    TestFrame frame(64, 48, kRed, kBlue);
    // The frame's top half into the right half of the box.
    PresentFromAnotherThread(box, frame.frame, Capture::Rect{0, 0, 64, 24}, Capture::Rect{100, 0, 200, 100});
    ASSERT_TRUE(Application::RunUntil([&] { return box.PreviewFrames() == 1; }, WaitBound(5s)));
    const Bitmap shot = Screenshot(box);
    EXPECT_EQ(PixelAt(shot, 50, 50), 0x000000u) << "left half untouched";
    // Rectangles read as left, top, right, bottom. Source rows 0 to 23 of 48 are the red top half,
    // stretched from 64x24 to 100x100, so even row 95 of the box is red.
    EXPECT_EQ(PixelAt(shot, 150, 95), kRed) << "only the top half of the frame, stretched";

    // Clearing the preview leaves only the black back colour.
    box.ClearPreview();
    EXPECT_EQ(PixelAt(Screenshot(box), 150, 50), 0x000000u);
}

TEST_F(PictureBoxes, ABusyWindowKeepsOnlyTheLatestFrame)
{
    Form form;
    PictureBox box(form, "picCam");
    box.SetBounds(0, 0, 64, 48);
    const std::uint32_t colours[] = {kRed, kBlue, kGreen};
    // All three frames are presented before the window thread runs, so only the last one, green,
    // should be handed over.
    std::thread streaming([&] {
        for (std::uint32_t colour : colours) {
            TestFrame frame(64, 48, colour, colour);
            // Empty rectangles still draw the frame over the box centre, as the green pixel
            // checked below shows.
            box.Present(frame.frame, Capture::Rect{}, Capture::Rect{});
        }
    });
    streaming.join();
    ASSERT_TRUE(Application::RunUntil([&] { return box.PreviewFrames() >= 1; }, WaitBound(5s)));
    // Further event processing after the first hand-over lets any later one arrive before the
    // count is checked.
    Application::DoEvents();
    EXPECT_EQ(box.PreviewFrames(), 1u) << "three frames, one hand-over";
    EXPECT_EQ(PixelAt(Screenshot(box), 32, 24), kGreen);
}

TEST_F(PictureBoxes, FramesThatDoNotFitTheirLengthAreDropped)
{
    Form form;
    PictureBox box(form, "picCam");
    box.SetBounds(0, 0, 64, 48);
    TestFrame good(64, 48, kRed, kRed);
    const struct {
        const char* what;
        int width;
        int height;
        long length;
        bool data;
    } kRows[] = {
        {"short buffer", 64, 48, 64 * 48 * 3 - 1, true},
        {"no pixels", 0, 48, 64 * 48 * 3, true},
        {"negative height", 64, -48, 64 * 48 * 3, true},
        {"too wide", 5000, 1, 64 * 48 * 3, true},
        {"null data", 64, 48, 64 * 48 * 3, false},
    };
    for (const auto& row : kRows) {
        // Each row breaks one field in a copy of a valid frame whose buffer stays alive. For the
        // short buffer, 64 x 48 x 3 = 9216 bytes are needed and 9215 given. For the wide one, 5000
        // x 1 x 3 = 15000 bytes exceed the 9216 supplied.
        Capture::Frame frame = good.frame;
        frame.width = row.width;
        frame.height = row.height;
        frame.length = row.length;
        if (!row.data) frame.data = nullptr;
        box.Present(frame, Capture::Rect{}, Capture::Rect{});
    }
    // The predicate never holds, so this only spends 20 ms processing events to show that no
    // refused frame is handed over.
    Application::RunUntil([] { return false; }, 20ms);
    EXPECT_EQ(box.RefusedFrames(), 5u);
    EXPECT_EQ(box.PreviewFrames(), 0u);
}

TEST_F(PictureBoxes, ClientRectFollowsTheBoxFromAnyThread)
{
    Form form;
    PictureBox box(form, "picCam");
    // A negative top does not shift the client rectangle, which starts at 0,0 with the box's size.
    box.SetBounds(0, -100, 640, 480);
    Capture::Rect seen;
    // Read from another thread, as the capture engine does.
    std::thread engine([&] { seen = box.ClientRect(); });
    engine.join();
    EXPECT_EQ(seen, (Capture::Rect{0, 0, 640, 480}));
    box.SetSize(320, 240);
    EXPECT_EQ(box.ClientRect(), (Capture::Rect{0, 0, 320, 240}));
}

TEST_F(PictureBoxes, ImageIsDrawnAtItsSizeOrStretched)
{
    Form form;
    PictureBox logo(form, "pictureBox1");
    logo.SetBounds(13, 15, 40, 20);
    logo.SetBackColor(Color::White());
    Bitmap image;
    image.width = 4;
    image.height = 2;
    // 0xFF0000FF carries an alpha byte above blue, and PixelAt drops it, leaving 0x0000FF.
    image.pixels.assign(8, 0xFF0000FFu);  // blue
    logo.SetImage(image);
    EXPECT_EQ(logo.Image().width, 4);
    // In the normal mode the 4x2 image sits at the box's top left, so (1,1) is blue and (30,15)
    // shows the white back colour. Stretching covers the whole 40x20 box.
    EXPECT_EQ(PixelAt(Screenshot(logo), 1, 1), kBlue);
    EXPECT_EQ(PixelAt(Screenshot(logo), 30, 15), 0xFFFFFFu) << "normal: drawn at its own size";
    logo.SetSizeMode(PictureBoxSizeMode::StretchImage);
    EXPECT_EQ(PixelAt(Screenshot(logo), 30, 15), kBlue) << "stretched over the box";
}

TEST_F(PictureBoxes, LivePreviewFromTheSimulatedCamera)
{
    Form form("frmAuth");
    form.SetClientSize(640, 380);
    PictureBox picCam(form, "picCam");
    picCam.SetBounds(0, -100, 640, 480);

    // The graph is built step by step. A simulated device with a synthetic eye source is pumped by
    // hand. A capture filter is bound to the first enumerated device, a windowless renderer is
    // clipped to picCam, and a preview stream joins the two. The video position maps the full
    // frame onto the box's client rectangle.
    Capture::CSimulatedCapturePort port;
    auto device = port.Plug(Capture::SimulatedDeviceConfig::Vextor3());
    device->SetFrameSource(Capture::MakeSyntheticEyeFrameSource(1));
    device->SetManualPump();
    std::vector<Capture::DeviceEntry> devices;
    ASSERT_EQ(port.EnumerateVideoInputs(&devices), Capture::kOk);
    ASSERT_FALSE(devices.empty());

    auto graph = port.CreateFilterGraph();
    auto builder = port.CreateCaptureGraphBuilder();
    ASSERT_EQ(builder->SetFiltergraph(graph), Capture::kOk);
    auto capture = port.BindCaptureFilter(devices.front());
    auto renderer = port.CreateVideoRenderer();
    ASSERT_TRUE(capture && renderer);
    ASSERT_EQ(graph->AddFilter(capture, "Video Capture"), Capture::kOk);
    ASSERT_EQ(graph->AddFilter(renderer, "Video Mixing Renderer"), Capture::kOk);
    ASSERT_EQ(renderer->SetRenderingMode(Capture::kRenderingModeWindowless), Capture::kOk);
    ASSERT_EQ(renderer->SetVideoClippingWindow(&picCam), Capture::kOk);
    ASSERT_EQ(builder->RenderStream(Capture::PinCategory::Preview, Capture::MajorType::Video, capture, nullptr, renderer),
              Capture::kOk);
    const Capture::Rect source{0, 0, 640, 480};
    const Capture::Rect destination = picCam.ClientRect();
    ASSERT_EQ(renderer->SetVideoPosition(&source, &destination), Capture::kOk);
    auto control = graph->QueryMediaControl();
    ASSERT_EQ(control->Run(), Capture::kOk);
    // Three frames are pushed by hand through the running graph, and the preview is checked after
    // the graph has stopped.
    ASSERT_TRUE(device->Pump(3, WaitBound(10s)));
    control->Stop();

    ASSERT_TRUE(Application::RunUntil([&] { return picCam.PreviewFrames() >= 1; }, WaitBound(5s)));
    const Bitmap shot = Screenshot(form);
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 380);
    // The synthetic eye: a dark pupil in the middle of the frame, brighter skin near the edges.
    const std::uint32_t middle = PixelAt(shot, 320, 140);
    const std::uint32_t edge = PixelAt(shot, 20, 20);
    EXPECT_LT(middle & 0xFF, edge & 0xFF) << "pupil darker than the surroundings";
    EXPECT_TRUE(SaveScreenshot(form, ScreenshotPath("live_preview.png")));
}

TEST_F(PictureBoxes, DemoWindowShowsKoreanTextOverThePreview)
{
    // The test needs an installed Korean font family and fails with the hint otherwise.
    ASSERT_FALSE(QFontDatabase().families(QFontDatabase::Korean).isEmpty())
        << "no Korean font installed (tools/setup.sh installs fonts-nanum)";

    Form form("frmAuth");
    MakeFixedWindow(form, "홍채인식(VEXTOR) - 사용자 인증", 640, 380, 9.0);
    PictureBox picCam(form, "picCam");
    picCam.SetBounds(0, -100, 640, 480);
    picCam.SetBackColor(Color::FromRgb(40, 40, 40));
    Label lblPrint(form, "lblPrint");
    // The label is a child of picCam with a transparent background, so the preview shows around
    // its text.
    lblPrint.SetParent(picCam);
    lblPrint.SetFont(Font{"맑은 고딕", 36.0, true});
    lblPrint.SetForeColor(Color::Green());
    lblPrint.SetBackColor(Color::Transparent());
    lblPrint.SetTextAlign(ContentAlignment::MiddleCenter);
    lblPrint.SetText("인증되었습니다.");
    // In box coordinates, with picCam 100 pixels above the form, the label covers form rows 90 to
    // 189, the band scanned below.
    lblPrint.SetBounds(0, 190, 640, 100);

    TestFrame frame(640, 480, 0x808080, 0x606060);
    PresentFromAnotherThread(picCam, frame.frame, Capture::Rect{0, 0, 640, 480}, picCam.ClientRect());
    ASSERT_TRUE(Application::RunUntil([&] { return picCam.PreviewFrames() == 1; }, WaitBound(5s)));
    // The frame was handed over before the form was shown, and showing must keep it.
    form.Show();

    EXPECT_EQ(QFontInfo(lblPrint.Widget()->font()).family().toStdString(), "NanumGothic")
        << "the Windows Korean face is served by the installed one";

    const Bitmap shot = Screenshot(form);
    int green = 0;
    for (int y = 90; y < 190; ++y)
        for (int x = 0; x < 640; ++x) {
            const std::uint32_t pixel = PixelAt(shot, x, y);
            // A pixel counts as green text when green is above 100 and red and blue are under 60,
            // which both preview greys, 0x808080 and 0x606060, fail.
            if (((pixel >> 8) & 0xFF) > 100 && (pixel >> 16) < 60 && (pixel & 0xFF) < 60) ++green;
        }
    EXPECT_GT(green, 2000) << "the label's text is drawn, in green, over the preview";
    // Form point (5,5) is box row 105, in the frame's top half, which is coloured 0x808080.
    EXPECT_EQ(PixelAt(shot, 5, 5), 0x808080u) << "the preview shows around the label";
    EXPECT_TRUE(SaveScreenshot(form, ScreenshotPath("demo_korean_label.png")));
    form.Close();
}
