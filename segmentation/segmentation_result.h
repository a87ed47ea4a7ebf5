// The records every segmentation step passes around: the image view, the result record and the finder
// interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "segmentation/boundary_values.h"
#include "segmentation/fourier_contour.h"

namespace Corvane {

// A view of 8-bit grey pixels, passed by value. Pixel (x, y) is pixels[y * stride + x]. `length` is the
// number of bytes that may be read from `pixels`: searches that expect further data packed after the
// image (the eye check's reduced copies) check it instead of reading past the buffer.
struct CImageView {
    CImageView() = default;
    // A view of a width x height image whose rows follow each other without gaps.
    CImageView(const unsigned char* data, int w, int h)
        : pixels(data), width(w), height(h), stride(w), length(Area(w, h)) {}
    // The same with the buffer's full length, for images followed by packed copies.
    CImageView(const unsigned char* data, int w, int h, std::size_t bufferLength)
        : pixels(data), width(w), height(h), stride(w), length(bufferLength) {}

    static std::size_t Area(int w, int h)
    {
        return (w > 0 && h > 0) ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) : 0;
    }

    const unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    std::size_t length = 0;
};

// What the boundary finders found, from the finders through the normaliser to the template code.
// Constructed empty (flags 0, values 0.0, empty contours and name); copied member by member.
struct CSegmentationResult {
    std::string finderName;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t pupilFound = 0;
    double pupilCentreX = 0.0;
    double pupilCentreY = 0.0;
    CFourierContour pupilContour;
    std::uint8_t irisFound = 0;
    double irisCentreX = 0.0;
    double irisCentreY = 0.0;
    CFourierContour irisContour;
    std::uint8_t upperEyelidFound = 0;
    CCurveCoefficients upperEyelid;
    std::uint8_t lowerEyelidFound = 0;
    CCurveCoefficients lowerEyelid;
    // Seed circles of the eye check; only the pupil seed is read (as unsigned 32-bit numbers).
    std::int32_t seedPupilX = 0;
    std::int32_t seedPupilY = 0;
    std::int32_t seedPupilRadius = 0;
    std::int32_t seedIrisX = 0;
    std::int32_t seedIrisY = 0;
    std::int32_t seedIrisRadius = 0;
    // Search mode set by the caller: 0 template extraction; 2, 3, 4, 12, 13, 14 eye check.
    std::int32_t mode = 0;
};

// Everything that can search an image for boundaries.
class CFinder {
public:
    virtual ~CFinder() = default;
    // The finder's name; empty for every finder except the limbus finder.
    virtual std::string GetName() const { return std::string(); }
    // Writes what it finds into result. The image rows follow each other without gaps.
    virtual void Find(CSegmentationResult& result, CImageView image) = 0;
};

// Runs any finder: sets the result's finderName from the finder, width and height from the view, then
// calls Find with the view (stride set to the width). Exceptions of Find pass through.
void RunFinder(CFinder& finder, CSegmentationResult& result, CImageView image);

}  // namespace Corvane
