// Test helpers: the toolkit started offscreen, screenshots in the build folder, a frame builder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/capture/capture_port.h"
#include "platform/forms/application.h"
#include "platform/forms/drawing.h"
#include "platform/forms/form.h"

namespace FormsTest {

using namespace Platform::Forms;

// Every test starts the toolkit offscreen (ctest sets this too; a direct run needs no display either).
class FormsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        Application::Start("platform_forms_tests");
    }
};

// A path for a screenshot under the build folder (the folder is made).
inline std::string ScreenshotPath(const std::string& name)
{
    const std::filesystem::path folder(FORMS_SCREENSHOT_DIR);
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

// Makes `form` a fixed tool window with `title`, the client size and "맑은 고딕" at `points`, as the
// two windows make theirs.
inline void MakeFixedWindow(Form& form, const std::string& title, int width, int height, double points)
{
    form.SetText(title);
    form.SetBorderStyle(FormBorderStyle::FixedToolWindow);
    form.SetClientSize(width, height);
    form.SetFont(Font{"맑은 고딕", points, false});
}

inline std::uint32_t PixelAt(const Bitmap& bitmap, int x, int y)
{
    return bitmap.pixels[static_cast<std::size_t>(y) * bitmap.width + x] & 0x00FFFFFFu;
}

// A width x height 24-bit frame, rows bottom-up as the camera sends them, whose top half is `top` and
// bottom half `bottom` (0xRRGGBB).
struct TestFrame {
    TestFrame(int width, int height, std::uint32_t top, std::uint32_t bottom)
        : bytes(static_cast<std::size_t>(width) * height * 3)
    {
        for (int row = 0; row < height; ++row) {
            // Row 0 of the buffer is the bottom row of the picture.
            const std::uint32_t colour = row < height / 2 ? bottom : top;
            for (int x = 0; x < width; ++x) {
                std::uint8_t* pixel = bytes.data() + (static_cast<std::size_t>(row) * width + x) * 3;
                pixel[0] = colour & 0xFF;
                pixel[1] = (colour >> 8) & 0xFF;
                pixel[2] = (colour >> 16) & 0xFF;
            }
        }
        frame.data = bytes.data();
        frame.length = static_cast<long>(bytes.size());
        frame.width = width;
        frame.height = height;
    }

    std::vector<std::uint8_t> bytes;
    Platform::Capture::Frame frame;
};

}  // namespace FormsTest
