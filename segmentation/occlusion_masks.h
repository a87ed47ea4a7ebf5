// Rasterisers for masks: filled discs, row spans and the region above a parabola. Every one clips to
// its image. Mask images hold non-zero for a selected pixel.
#pragma once

#include <cstdint>

#include <vigra/stdimage.hxx>

#include "segmentation/boundary_values.h"

namespace Corvane {

// Disc record of DrawDiscIntoMask: only the low byte of `bit` is used.
struct CMaskDisc {
    std::int32_t bit = 1;
    float x = 0.0f;
    float y = 0.0f;
    float r = 0.0f;
};

// Sets rows 0 to min(H - 1, Round(a x^2 + b x + c)) of every column x to value; columns where the curve
// lies above the image are left. Raises CSegmentationError when the curve's value is not finite.
void FillAboveParabola(vigra::BImage& image, const CCurveCoefficients& curve, std::uint8_t value);

// Sets every pixel of image whose mask pixel is non-zero to 0. Both must have pixels and one size
// (else vigra::PreconditionViolation).
void ZeroWhereMasked(vigra::BImage& image, const vigra::BImage& mask);

// Fills the disc of centre (trunc x, trunc y) and radius trunc r with value by the midpoint circle
// algorithm (radius 0: one pixel; negative: nothing). Raises CSegmentationError for a non-finite or
// out-of-range circle.
void FillCircleMidpoint(vigra::BImage& image, const CCircleRecord& circle, std::uint8_t value);
// Sets pixels max(x0, 0) .. min(x1, W - 1) of row y to value; nothing when y lies outside the image.
void FillRowSpan(vigra::BImage& image, int x0, int x1, int y, std::uint8_t value);

// The same midpoint fill with an integer circle and value 1, storing 0/1 (a boolean mask).
void DrawFilledCircle(vigra::BImage& image, const CIntCircle& circle);
// FillRowSpan that stores (value != 0).
void FillRowSpanBool(vigra::BImage& image, int x0, int x1, int y, std::uint8_t value);

// ORs the disc's bit into every pixel (x, y) of the width x height byte mask with
// r^2 >= (y - cy)^2 + (x - cx)^2, in single precision. Nothing for a null mask or an empty size.
void DrawDiscIntoMask(const CMaskDisc& disc, std::uint8_t* mask, int width, int height);

}  // namespace Corvane
