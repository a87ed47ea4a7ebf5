/*
 * Runs the pupil candidate search on a down-sampled or packed copy of a whole image, a region of
 * interest or a centred square crop, and maps the found boundary points back into the caller's
 * coordinates. Each public entry checks its view and builds a CPupilSearchSettings; SettingsFor
 * converts the full-size radius limit to the search scale. SearchPupilScaled then copies the
 * pixels into the settings' scratch image and runs one of two threshold searches on it. The found
 * points are multiplied by the scale factor, offset by the region's corner, truncated to integers
 * and moved onto the caller's list.
 */
#include "segmentation/pupil_search.h"

#include <cmath>
#include <cstring>
#include <string>

#include "imaging/exceptions.h"
#include "imaging/linear_resize.h"
#include "imaging/round.h"
#include "segmentation/coordinates.h"
#include "segmentation/image_view_checks.h"
#include "segmentation/pupil_candidates.h"

namespace Corvane {

namespace {

// The eye check packs its region after a full frame of this many bytes.
constexpr std::size_t kPackedFrameBytes = 640 * 480;

// Tracing clears the border rows and columns, so a smaller image cannot hold a contour.
constexpr int kSmallestSearchSide = 3;


using CoreSearch = void (*)(CPupilSearchSettings&, std::vector<CPointArray>&, const vigra::BImage&);

// Copies a compact view into image, reusing its memory when the size matches.
void CopyToImage(vigra::BImage& image, const CImageView& view)
{
    // Resizing only on a size change lets repeated runs reuse the scratch image. The memcpy
    // assumes a compact view, with row stride equal to width, which the callers check with
    // RequireCompactView.
    if (image.width() != view.width || image.height() != view.height) image.resize(view.width, view.height);
    std::memcpy(image.begin(), view.pixels, CImageView::Area(view.width, view.height));
}

// Copies the rectangle [x0, x1) x [y0, y1) of a compact view.
vigra::BImage CopyRectangle(const CImageView& view, int x0, int y0, int x1, int y1)
{
    vigra::BImage out(x1 - x0, y1 - y0);
    // Rows are copied one at a time because source rows are view.width bytes apart while output
    // rows hold only x1 - x0 bytes; callers check that the rectangle lies inside the view before
    // calling.
    for (int y = y0; y < y1; ++y)
        std::memcpy(&out(0, y - y0),
                    view.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(view.width) + x0,
                    static_cast<std::size_t>(x1 - x0));
    return out;
}

void ScaleCandidates(std::vector<CPointArray>& found, double s)
{
    // A factor of exactly 1 skips the pass through ScaleOffsetPoints, so unscaled results keep
    // their values as the core search produced them.
    if (s == 1.0) return;
    for (CPointArray& points : found) ScaleOffsetPoints(points, 0.0, 0.0, s);
}

void AppendAll(std::vector<CPointArray>& candidates, std::vector<CPointArray>& found)
{
    // The arrays are moved out of found, so found must not be read afterwards; whatever candidates
    // already held stays in front.
    for (CPointArray& points : found) candidates.push_back(std::move(points));
}

void SearchPupilScaled(CPupilSearchSettings& settings, std::vector<CPointArray>& candidates, const CImageView& image,
                       CoreSearch core)
{
    const int d = settings.preset.scale;
    if (d < 1) throw Segmentation::CSegmentationError("pupil search scale below 1");
    RequireCompactView(image);
    const int w = image.width, h = image.height;
    // Integer division: a 640 x 480 image at scale 2 is searched at 320 x 240.
    const int tw = w / d, th = h / d;
    // A region smaller than the scale would give an empty search image (and a division by zero).
    if (tw < kSmallestSearchSide || th < kSmallestSearchSide) return;

    std::vector<CPointArray> found;
    double s = 1.0;
    // The searched image lives in the record's scratch images, like every other image of the search.
    vigra::BImage& searched = settings.images.searched;
    if (!IsPackedSearch(settings.kind)) {
        // Example: for 640 x 480 at scale 2, both remainders are 0, so the width decides and s =
        // 640 / 320 = 2.
        const CImageView j = ScaleToTargetSize(tw, th, s, searched, image, settings.images.resampling);
        // When the size already matches, ScaleToTargetSize returns the input view rather than
        // searched. Its pixels are then copied in, because the core search takes only a BImage.
        if (j.pixels == image.pixels) CopyToImage(searched, j);
        core(settings, found, searched);
    } else {
        // The reduced copies follow the image without gaps: half size, then quarter size.
        const std::size_t area = CImageView::Area(w, h);
        const std::size_t halfArea = CImageView::Area(w / 2, h / 2);
        std::size_t offset;
        if (d == 4) {
            // Example: a 200 x 100 region at scale 4 has area 20000 and half area 5000, so the 50
            // x 25 quarter copy starts at byte 25000 and needs 26250 bytes in all.
            offset = area + halfArea;
            s = 4.0;
        } else if (d == 2) {
            offset = area;
            s = 2.0;
        } else if (d == 1) {
            offset = 0;
            s = 1.0;
        } else {
            // Packed buffers hold only the 1, 2 and 4 reductions, so any other scale returns
            // without adding candidates.
            return;
        }
        const std::size_t needed = offset + CImageView::Area(tw, th);
        // The length check runs before any byte past the image is read, so a short buffer raises
        // instead.
        if (image.length < needed)
            throw Segmentation::CSegmentationError("reduced copies missing after the image");
        CopyToImage(searched, CImageView(image.pixels + offset, tw, th));
        core(settings, found, searched);
    }
    ScaleCandidates(found, s);
    AppendAll(candidates, found);
}

CPupilSearchSettings SettingsFor(const CSegmentationPreset& preset, double maxPupilRadiusFull)
{
    if (preset.scale < 1) throw Segmentation::CSegmentationError("pupil search scale below 1");
    CPupilSearchSettings settings;
    settings.preset = preset;
    settings.useEdgeMapA = preset.scale != 4;
    // The radius limit is kept in search-image pixels: a full-size limit of 120 at scale 2 becomes
    // 60.
    settings.preset.maxPupilRadius = maxPupilRadiusFull / preset.scale;
    return settings;
}

}  // namespace

CImageView ScaleToTargetSize(int targetWidth, int targetHeight, double& scale, vigra::BImage& destination,
                             const CImageView& source)
{
    // This scratch buffer lives for one call only; the overload below takes one that can be reused
    // across calls.
    std::vector<double> scratch;
    return ScaleToTargetSize(targetWidth, targetHeight, scale, destination, source, scratch);
}

CImageView ScaleToTargetSize(int targetWidth, int targetHeight, double& scale, vigra::BImage& destination,
                             const CImageView& source, std::vector<double>& scratch)
{
    RequireCompactView(source);
    if (targetWidth < 1 || targetHeight < 1) throw Segmentation::CSegmentationError("empty target size");
    const int w = source.width, h = source.height;
    scale = 1.0;
    int nw = targetWidth, nh = targetHeight;
    if (targetWidth != w || targetHeight != h) {
        const double aspect = static_cast<double>(w) / h;
        // The side whose target divides it with the smaller remainder sets the factor, and the
        // other side follows from the aspect ratio; on a tie the width decides. Example: 650 x 480
        // to 320 x 240 gives remainders 10 and 0, so scale = 2, nh = 240 and nw =
        // RoundToCoordinate(240 x 1.354...), i.e. 325.
        if (h % targetHeight < w % targetWidth) {
            scale = static_cast<double>(h) / targetHeight;
            nw = RoundToCoordinate(targetHeight * aspect);
            nh = targetHeight;
        } else {
            scale = static_cast<double>(w) / targetWidth;
            nw = targetWidth;
            nh = RoundToCoordinate(targetWidth / aspect);
        }
    }
    // The result may alias source rather than destination, so a caller tells which by comparing
    // the pixel pointer.
    if (nw == w && nh == h) return source;

    // The image library's linear resampling, with its intermediate values kept in scratch.
    if (destination.width() != nw || destination.height() != nh) destination.resize(nw, nh);
    ResizeLinear(source.pixels, w, h, destination.begin(), nw, nh, scratch);
    return CImageView(destination.data(), nw, nh);
}

void SearchPupilScaledB(CPupilSearchSettings& settings, std::vector<CPointArray>& candidates, const CImageView& image)
{
    SearchPupilScaled(settings, candidates, image, &LocatePupilByThreshold);
}

void SearchPupilScaledA(CPupilSearchSettings& settings, std::vector<CPointArray>& candidates, const CImageView& image)
{
    SearchPupilScaled(settings, candidates, image, &LocatePupilByThreshold2);
}

void SearchPupilInRoi(const CRoiDescriptor& descriptor, std::vector<CPointArray>& candidates, const CImageView& image)
{
    const int x0 = descriptor.x0, y0 = descriptor.y0, x1 = descriptor.x1, y1 = descriptor.y1;
    // Bounds are checked before RequireCompactView and before any pixel is read.
    if (!(x0 >= 0 && y0 >= 0 && x1 <= image.width && y1 <= image.height))
        throw Segmentation::CSegmentationError("region of interest outside the image");
    // An inverted or empty region would give negative or zero extents (and, packed, an area that two
    // negative extents make positive).
    if (x1 <= x0 || y1 <= y0) throw Segmentation::CSegmentationError("empty or inverted region of interest");
    RequireCompactView(image);

    CPupilSearchSettings settings = SettingsFor(descriptor.preset, descriptor.maxPupilRadiusFull);
    std::vector<CPointArray> found;
    if (IsPackedSearch(descriptor.kind)) {
        // The packed region is taken to start right after a full 640 x 480 frame, whatever the
        // view's own size, so its length is whatever remains of the buffer.
        if (image.length < kPackedFrameBytes) throw Segmentation::CSegmentationError("packed region missing");
        const CImageView region(image.pixels + kPackedFrameBytes, x1 - x0, y1 - y0,
                                image.length - kPackedFrameBytes);
        RequireCompactView(region);
        settings.kind = descriptor.kind;
        SearchPupilScaledA(settings, found, region);
    } else {
        // A region that is not packed is copied out into a compact image and always searched as
        // kSearchExtraction with the B search, whatever descriptor.kind says.
        const vigra::BImage region = CopyRectangle(image, x0, y0, x1, y1);
        settings.kind = kSearchExtraction;
        SearchPupilScaledB(settings, found, CImageView(region.data(), region.width(), region.height()));
    }
    // Scale 1 with the region's corner as offset moves the points from region to image
    // coordinates; scaling up from the search size already happened inside SearchPupilScaled.
    for (CPointArray& points : found) ScaleOffsetPoints(points, x0, y0, 1.0);
    AppendAll(candidates, found);
}

void SegmentWithMinimumSize(const CCameraDescriptor& descriptor, std::vector<CPointArray>& candidates,
                            const CImageView& image)
{
    const int w = image.width, h = image.height;
    if (w < descriptor.minSize || h < descriptor.minSize)
        throw Segmentation::CSegmentationError("Image size of (" + std::to_string(w) + ", " + std::to_string(h) +
                                               ") does not meet minimum size requirement of " +
                                               std::to_string(descriptor.minSize) + " in both directions");
    RequireCompactView(image);
    int c = descriptor.cropSide;
    // A crop side larger than the image shrinks to the shorter side, so the square always fits and
    // x0, y0 stay non-negative.
    if (w < c || h < c) c = std::min(w, h);
    if (c < 1) throw Segmentation::CSegmentationError("empty crop");
    const auto middle = [](int n) { return n % 2 != 0 ? (n + 1) / 2 : n / 2; };
    // middle rounds n / 2 up for odd n. Example: w = 641 and c = 400 give 321 and 200, so x0 = 121
    // and the crop spans columns 121 to 520.
    const int x0 = middle(w) - middle(c), y0 = middle(h) - middle(c);
    const vigra::BImage crop = CopyRectangle(image, x0, y0, x0 + c, y0 + c);

    CPupilSearchSettings settings = SettingsFor(descriptor.preset, descriptor.maxPupilRadiusFull);
    settings.kind = kSearchExtraction;
    std::vector<CPointArray> found;
    SearchPupilScaledB(settings, found, CImageView(crop.data(), c, c));
    for (CPointArray& points : found) ScaleOffsetPoints(points, x0, y0, 1.0);
    AppendAll(candidates, found);
}

void ScaleOffsetPoints(CPointArray& points, double ox, double oy, double s)
{
    for (Point2d& p : points.points) {
        // Example: with s = 2 and ox = 10, x = 5.7 becomes trunc(21.4) = 21.
        p.x = TruncToCoordinate(p.x * s + ox);
        p.y = TruncToCoordinate(p.y * s + oy);
    }
}

}  // namespace Corvane
