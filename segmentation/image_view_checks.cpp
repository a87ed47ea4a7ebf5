/*
 * Raises CSegmentationError for an image view that has no pixels, a non-positive size or a length
 * too short for its rows; strided views are measured with SpannedBytes, compact views with width
 * times height.
 */
#include "segmentation/image_view_checks.h"

#include "imaging/exceptions.h"

namespace Corvane {

void RequireStridedView(const CImageView& image)
{
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.stride < image.width)
        throw Segmentation::CSegmentationError("empty image");
    if (image.length < SpannedBytes(image.width, image.height, image.stride))
        throw Segmentation::CSegmentationError("image view is shorter than its size");
}

void RequireCompactView(const CImageView& image)
{
    if (!image.pixels || image.width <= 0 || image.height <= 0) throw Segmentation::CSegmentationError("empty image");
    if (image.length < CImageView::Area(image.width, image.height))
        throw Segmentation::CSegmentationError("image view is shorter than its size");
}

}  // namespace Corvane
