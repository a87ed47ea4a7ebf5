// The selected eye image as the windows show it: a 32-bit bitmap of the grey frame with the iris circle
// the engine found drawn on it.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/api/vextor3_api.h"
#include "platform/forms/drawing.h"

namespace BT_Lib {
namespace IRIS {

using Bitmap = Platform::Forms::Bitmap;

// Largest width or height accepted from the engine (its frames are 640 x 480).
constexpr int kMaxCaptureSide = 4096;
// Colour and width of the circle's pen.
constexpr std::uint32_t kCircleColour = 0xFF00FF00u;  // opaque lime
constexpr double kCirclePenWidth = 2.0;

// The bitmap of `info`: every pixel the opaque grey (255, v, v, v) of image byte v, rows of nWidth bytes
// read in order, with the circle of centre (nIrisX, nIrisY) and radius nIrisRadius drawn in lime, 2.0
// wide. Nullopt when the record cannot be read: no pixels, or a side outside 1..kMaxCaptureSide.
std::optional<Bitmap> Make_Capture_Bitmap(const IRIS_IMAGE_INFO& info);

// Draws the circle of centre (cx, cy) and radius r on `bitmap` with a pen `penWidth` wide centred on the
// circle: every pixel whose centre lies within penWidth / 2 of it takes `argb`. Parts outside the bitmap
// are left out; a negative radius draws nothing.
void Draw_Circle(Bitmap& bitmap, int cx, int cy, int r, double penWidth, std::uint32_t argb);

}  // namespace IRIS
}  // namespace BT_Lib
