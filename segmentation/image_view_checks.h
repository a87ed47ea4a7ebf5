// Entry checks on image views: refuse a view before any of its pixels is read.
#pragma once

#include <cstddef>

#include "segmentation/segmentation_result.h"

namespace Corvane {

// Bytes a view of w x h pixels with the given stride spans: (h - 1) * stride + w.
inline std::size_t SpannedBytes(int w, int h, int stride)
{
    return static_cast<std::size_t>(h - 1) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(w);
}

// Raises CSegmentationError unless the view has pixels, a positive size, stride >= width and a length
// that covers every row.
void RequireStridedView(const CImageView& image);

// The same for a view whose rows follow each other without gaps (stride ignored, taken as the width).
void RequireCompactView(const CImageView& image);

}  // namespace Corvane
