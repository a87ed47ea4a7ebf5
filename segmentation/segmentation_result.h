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

// Search modes of CSegmentationResult::mode, chosen by the caller before a search. A mode finder copies
// the mode into its descriptor's kind, where 12 to 14 also tell the pupil search that the image is
// followed in its buffer by its half- and quarter-size copies (the eye check's packed buffer).
enum ESearchMode : std::int32_t {
    kSearchExtraction = 0,               // template extraction: presets 0..2, the plain finder classes
    kSearchEyeCheck = 2,                 // eye check: presets 3..5, the mode finder classes
    kSearchEyeCheckPupilOnly = 3,        // as 2, ending at the first pupil found
    kSearchEyeCheckSeeded = 4,           // pupil core around the caller's seed circle, then the limbus
    kSearchPackedEyeCheck = 12,          // as 2, on the packed buffer
    kSearchPackedEyeCheckPupilOnly = 13, // as 3, on the packed buffer
    kSearchPackedEyeCheckSeeded = 14,    // as 4, on the packed buffer
};

// Modes 2, 3, 12 and 13: the three-attempt search with the mode finder classes.
constexpr bool IsModeFinderSearch(std::int32_t mode)
{
    return mode == kSearchEyeCheck || mode == kSearchEyeCheckPupilOnly || mode == kSearchPackedEyeCheck ||
           mode == kSearchPackedEyeCheckPupilOnly;
}

// Modes 3 and 13: a found pupil ends the search without the iris.
constexpr bool IsPupilOnlySearch(std::int32_t mode)
{
    return mode == kSearchEyeCheckPupilOnly || mode == kSearchPackedEyeCheckPupilOnly;
}

// Modes 4 and 14: the seeded search.
constexpr bool IsSeededSearch(std::int32_t mode)
{
    return mode == kSearchEyeCheckSeeded || mode == kSearchPackedEyeCheckSeeded;
}

// Modes (and descriptor kinds) 12 to 14: the image is followed by its half- and quarter-size copies.
constexpr bool IsPackedSearch(std::int32_t mode)
{
    return mode == kSearchPackedEyeCheck || mode == kSearchPackedEyeCheckPupilOnly ||
           mode == kSearchPackedEyeCheckSeeded;
}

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
    // Search mode set by the caller (ESearchMode): 0 template extraction; 2, 3, 4, 12, 13, 14 eye check.
    std::int32_t mode = kSearchExtraction;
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
