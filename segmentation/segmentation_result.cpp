/*
 * Runs any finder on an image after stamping the result with the finder's name and the image size.
 */
#include "segmentation/segmentation_result.h"

namespace Corvane {

void RunFinder(CFinder& finder, CSegmentationResult& result, CImageView image)
{
    result.finderName = finder.GetName();
    result.width = image.width;
    result.height = image.height;
    image.stride = image.width;
    finder.Find(result, image);
}

}  // namespace Corvane
