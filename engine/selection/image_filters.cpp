/*
 * Holds the worker-side filters that a value passes through. CIF_FindIris smooths the value's half
 * image, builds its quarter image, packs the full and reduced images into one buffer and has the
 * algorithm table locate the eye. CIF_DetectFakeIris measures Laplacian edges and pupil darkness
 * against the current row's fake-iris limits. CIF_GenTemplate runs FullFind, which extracts
 * templates and checks the circles. The base Process only forwards to the next filter's Process
 * and returns true at the end of the chain.
 */
#include "engine/selection/image_filters.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/selection/image_reductions.h"
#include "engine/selection/selection_table.h"

namespace Corvane {

namespace {

// These offsets are used only when the eye region is empty: the whole half image follows the full
// frame, then the whole quarter image.
constexpr std::size_t kPackedHalfOffset = kFramePixels;                  // 307,200
constexpr std::size_t kPackedQuarterOffset = kFramePixels + kHalfPixels;  // 384,000
constexpr int kFullFindMargin = 30;
constexpr int kPupilOnlyMargin = 100;  // a pupil found without an iris must keep this far from the left and top
constexpr int kPupilOnlyRight = 541;
constexpr int kPupilOnlyBottom = 381;

// Fake-iris measures.
constexpr int kStrongEdge = 157;
constexpr int kWeakEdge = 98;
constexpr int kEdgePixel = 32;
constexpr int kDarkPupilPixel = 32;

bool EmptyRegion(const ValueBox& r) { return r.width <= 0 || r.height <= 0; }

// Copies a w x h rectangle at (x, y) of an image `stride` wide into `out`, row after row.
void CutRegion(const std::uint8_t* image, int stride, int x, int y, int w, int h, std::uint8_t* out)
{
    // Rows are read with the source stride and written packed at width w, so the output holds
    // exactly w * h bytes.
    for (int row = 0; row < h; ++row)
        std::memcpy(out + static_cast<std::size_t>(row) * w, image + static_cast<std::size_t>(y + row) * stride + x,
                    static_cast<std::size_t>(w));
}

// The smoothing writes only its band; the rest takes the unsmoothed pixels, so the image is whole.
void FillBorderFrom(const std::uint8_t* source, std::uint8_t* smoothed)
{
    for (int y = 0; y < kHalfHeight; ++y) {
        const std::size_t o = static_cast<std::size_t>(y) * kHalfWidth;
        // The first and last rows are copied whole; in the other rows, column 0 and every column
        // from the band's end onward come from the source.
        if (y == 0 || y == kHalfHeight - 1) {
            std::memcpy(smoothed + o, source + o, kHalfWidth);
            continue;
        }
        smoothed[o] = source[o];
        const int firstAfterBand = CConvolution_3x3_NxM<320, 240>::kFirstColumn + CConvolution_3x3_NxM<320, 240>::kColumns;
        std::memcpy(smoothed + o + firstAfterBand, source + o + firstAfterBand,
                    static_cast<std::size_t>(kHalfWidth - firstAfterBand));
    }
}

// Edge pixels above kEdgePixel in a box of the 320 x 240 edge image, clipped to columns 1..317 and rows 1..237.
int CountInBox(const std::uint8_t* image, int x, int y, int w, int h, bool (*counts)(std::uint8_t))
{
    // Clipping example: x -5 with w 20 gives columns 1 to 14. A box wholly outside the clip leaves
    // the loops empty and gives 0.
    const int x0 = std::max(x, 1), y0 = std::max(y, 1);
    const int x1 = std::min(x + w, 318), y1 = std::min(y + h, 238);
    int n = 0;
    for (int row = y0; row < y1; ++row)
        for (int col = x0; col < x1; ++col)
            if (counts(image[static_cast<std::size_t>(row) * kHalfWidth + col])) ++n;
    return n;
}

bool IsEdge(std::uint8_t v) { return v > kEdgePixel; }
bool IsDarkPupil(std::uint8_t v) { return v < kDarkPupilPixel; }

double Ratio(double numerator, double denominator)
{
    // A zero or negative denominator gives 0, so an empty box yields no division.
    return denominator > 0.0 ? numerator / denominator : 0.0;
}

}  // namespace

// ---- the chain ----

CImageFilter::~CImageFilter() = default;

bool CImageFilter::Process(CImageValue& value) { return m_next ? m_next->Process(value) : true; }

// Valid only for filters allocated with new; the filter no longer exists after the call.
void CImageFilter::Release() { delete this; }

// ---- eye location ----

CIF_FindIris::CIF_FindIris(const AlgorithmTable* table, CImageFilter* next) : CImageFilter(next), m_table(table)
{
    if (m_packed.Resize(static_cast<std::uint32_t>(kPackedEyeBufferBytes)))
        std::memset(m_packed.data, 0, m_packed.count);
}

CIF_FindIris::~CIF_FindIris() = default;

bool CIF_FindIris::HasBuffers() const { return m_packed.data && m_gaussian.HasBuffers(); }

bool CIF_FindIris::Pack(const CImageValue& value)
{
    std::uint8_t* out = m_packed.data;
    std::memcpy(out, value.grey.data, kFramePixels);
    const ValueBox& r = value.eyeRegion;
    if (EmptyRegion(r)) {
        // Eye location then searches the whole frame and reads the whole frame's reduced copies here.
        std::memcpy(out + kPackedHalfOffset, value.half.data, kHalfPixels);
        std::memcpy(out + kPackedQuarterOffset, value.quarter.data, kQuarterPixels);
        return true;
    }
    // The right and bottom edges are compared by subtraction: x 600 with width 50 is refused
    // because 50 exceeds 640 - 600 = 40.
    if (r.x < 0 || r.y < 0 || r.width > kFrameWidth - r.x || r.height > kFrameHeight - r.y) return false;
    const std::size_t area = static_cast<std::size_t>(r.width) * r.height;
    // Reduced sizes round down: a 101 x 75 region packs 7,575 full pixels, then 50 x 37 half
    // pixels and 25 x 18 quarter pixels.
    const std::size_t halfArea = static_cast<std::size_t>(r.width / 2) * (r.height / 2);
    const std::size_t quarterArea = static_cast<std::size_t>(r.width / 4) * (r.height / 4);
    // Refuses a region whose three cut-outs would not fit after the full frame in the packed
    // buffer.
    if (kFramePixels + area + halfArea + quarterArea > m_packed.count) return false;
    out += kFramePixels;
    CutRegion(value.grey.data, kFrameWidth, r.x, r.y, r.width, r.height, out);
    out += area;
    CutRegion(value.half.data, kHalfWidth, r.x / 2, r.y / 2, r.width / 2, r.height / 2, out);
    out += halfArea;
    CutRegion(value.quarter.data, kQuarterWidth, r.x / 4, r.y / 4, r.width / 4, r.height / 4, out);
    return true;
}

namespace {

// The iris circle lies wholly inside the frame with a pixel to spare.
bool IrisInsideFrame(const EyeInfo& eye)
{
    // The comparisons are strict: irisX 51 with radius 50 fails, and 52 passes.
    return eye.irisX - eye.irisRadius > 1 && eye.irisY - eye.irisRadius > 1 &&
           eye.irisX + eye.irisRadius < kFrameWidth - 1 && eye.irisY + eye.irisRadius < kFrameHeight - 1;
}

// A pupil found without its iris counts only inside the pupil-only margins.
bool PupilInsideMargins(const EyeInfo& eye)
{
    return eye.pupilX - eye.pupilRadius >= kPupilOnlyMargin && eye.pupilY - eye.pupilRadius >= kPupilOnlyMargin &&
           eye.pupilX + eye.pupilRadius < kPupilOnlyRight && eye.pupilY + eye.pupilRadius < kPupilOnlyBottom;
}

void RecordPupil(const EyeInfo& eye, bool counts, CImageValue& value)
{
    value.pupilFound = counts ? 1 : 0;
    value.pupilX = eye.pupilX;
    value.pupilY = eye.pupilY;
    value.pupilRadius = eye.pupilRadius;
}

// Records the located circles in the value: with an iris, its circle (found when inside the frame) and the
// pupil when found; with a pupil alone, the pupil (found when inside the margins).
void RecordLocatedEye(const EyeInfo& eye, CImageValue& value)
{
    // When the iris was found but the pupil was not, the value's pupil fields are left as they
    // were.
    if (eye.irisFound) {
        if (eye.found) RecordPupil(eye, true, value);
        value.irisFound = IrisInsideFrame(eye) ? 1 : 0;
        value.irisX = eye.irisX;
        value.irisY = eye.irisY;
        value.irisRadius = eye.irisRadius;
    } else if (eye.found) {
        RecordPupil(eye, PupilInsideMargins(eye), value);
    }
}

}  // namespace

bool CIF_FindIris::Filter(CImageValue& value)
{
    if (!HasBuffers()) return false;
    // The quarter image comes from the pair sums, independent of the smoothing that follows.
    Downsample2x2FromPairSums(value.pairSums.data, value.quarter.data);
    m_gaussian.vectorised = vectorised;
    m_gaussian.Apply(value.half.data);
    // The Gaussian result is completed with the unsmoothed border and then replaces the value's
    // half image, so Pack below packs the smoothed half.
    FillBorderFrom(value.half.data, m_gaussian.output.data);
    ExchangeIfSameSize(m_gaussian.output, value.half);
    if (!Pack(value)) return false;

    // Packing runs even without the table; a missing table or LocateEye slot then fails the
    // filter.
    if (!m_table || !m_table->locateEye) return false;
    const RoiRect region{value.eyeRegion.x, value.eyeRegion.y, value.eyeRegion.width, value.eyeRegion.height};
    const EyeImageInput input{m_packed.data, kFrameWidth, kFrameHeight, &region, m_packed.count};
    EyeInfo eye;
    if (m_table->locateEye(&input, &eye, kWorkerEyeCheckMode) != kTemplateOk) return false;

    RecordLocatedEye(eye, value);
    // With both circles located, value.pupilFound is always 1 here, so the result turns on
    // IrisInsideFrame.
    return eye.found && eye.irisFound && value.pupilFound && value.irisFound;
}

// ---- fake iris ----

CIF_DetectFakeIris::CIF_DetectFakeIris(CImageFilter* next) : CImageFilter(next) {}

CIF_DetectFakeIris::~CIF_DetectFakeIris() = default;

bool CIF_DetectFakeIris::Filter(CImageValue& value)
{
    const SelectionParams& row = CurrentSelectionParams();
    const FakeIrisLimits& limits = row.fake;
    value.fakeTested = 1;
    // With liveness off the value passes at once, with fake 0 and no measurements.
    if (!row.liveness) {
        value.fake = 0;
        return true;
    }
    // Set to 1 first so that every false return below leaves the value marked fake.
    value.fake = 1;
    if (!m_log.HasBuffers() || !value.HasAllBuffers()) return false;

    // In a single-eye mode, whatever the half image held is overwritten by plain subsampling:
    // pixel (x, y) takes frame pixel (2x, 2y).
    if ((value.modeCode & kTwoEyeModeBit) == 0) {
        for (int y = 0; y < kHalfHeight; ++y)
            for (int x = 0; x < kHalfWidth; ++x)
                value.half.data[y * kHalfWidth + x] = value.grey.data[(2 * y) * kFrameWidth + 2 * x];
    }
    m_log.Apply(value.half.data);
    ExchangeIfSameSize(m_log.output, value.edges);
    const std::uint8_t* edges = value.edges.data;

    std::uint64_t strong = 0, weak = 0;
    // These are sums of pixel values, not counts; values from 98 to 157 inclusive add to neither
    // sum.
    for (std::size_t i = 0; i < kHalfPixels; ++i) {
        if (edges[i] > kStrongEdge) strong += edges[i];
        if (edges[i] < kWeakEdge) weak += edges[i];
    }
    // Without weak edges the ratio is unbounded (or, with no strong edges either, none at all).
    const double ratio = weak > 0 ? static_cast<double>(strong) / static_cast<double>(weak)
                                  : (strong > 0 ? std::numeric_limits<double>::infinity() : 0.0);
    value.edgeRatio = {1, ratio};
    // Example: strong 3000 and weak 1500 give 2.0, which must lie within the row's bounds
    // inclusive. An infinite ratio fails any finite upper bound.
    if (ratio < limits.edgeRatioMin || ratio > limits.edgeRatioMax) return false;

    const int ix = value.irisX, iy = value.irisY, ir = value.irisRadius;
    const int px = value.pupilX, py = value.pupilY, pr = value.pupilRadius;
    // Frame coordinates are halved into the 320 x 240 edge image. The box is ir rows high and
    // starts ir columns left of the halved iris centre.
    const int boxX = std::max(ix / 2 - ir, 0), boxY = std::max((iy - ir) / 2, 0);
    const int boxH = ir;
    // Width choice: with ir 40 and boxY 100, 40 does not exceed 240 - 100 = 140, so boxW = min(320
    // - boxX, 80). With boxY 220, 40 exceeds 20 and boxW becomes 20.
    const int boxW = ir > kHalfHeight - boxY ? kHalfHeight - boxY : std::min(kHalfWidth - boxX, 2 * ir);
    const int pupilX = (px - pr) / 2, pupilY = (py - pr) / 2;
    const int ringX = (ix - ir) / 2, ringY = (iy - pr) / 2, ringW = ir, ringH = (pr + ir) / 2;
    const int irisCount = CountInBox(edges, boxX, boxY, boxW, boxH, &IsEdge);
    const int pupilCount = CountInBox(edges, pupilX, pupilY, pr, pr, &IsEdge);
    const int ringCount = CountInBox(edges, ringX, ringY, ringW, ringH, &IsEdge);
    const double irisDensity = Ratio(irisCount, static_cast<double>(boxW) * boxH);
    // The ring's count and area exclude the pupil box: 500 ring edges in 40 x 50 and 100 pupil
    // edges in 20 x 20 give (500 - 100) / (2000 - 400) = 0.25.
    const double ringDensity =
        Ratio(ringCount - pupilCount, static_cast<double>(ringW) * ringH - static_cast<double>(pr) * pr);
    value.irisBoxDensity = {1, irisDensity};
    value.ringDensity = {1, ringDensity};
    // The value fails only when both densities exceed their limits; one dense area alone passes.
    if (irisDensity > limits.irisBoxEdgeDensity && ringDensity > limits.ringEdgeDensity) return false;

    // Dark pixels are counted in the grey half image, not in the edge image, over the pupil's box.
    const int dark = CountInBox(value.half.data, pupilX, pupilY, pr, pr, &IsDarkPupil);
    // The count is divided by twice the radius, not by the area: 60 dark pixels with pr 20 give
    // 1.5.
    const double darkness = Ratio(dark, 2.0 * pr);
    value.pupilDarkness = {1, darkness};
    if (darkness < limits.pupilDarkness) return false;

    value.fake = 0;
    return true;
}

// ---- extraction ----

CIF_GenTemplate::CIF_GenTemplate(const AlgorithmTable* table, CImageFilter* next, double threshold)
    : CImageFilter(next), m_table(table), m_threshold(threshold)
{
}

CIF_GenTemplate::~CIF_GenTemplate() = default;

bool CIF_GenTemplate::Filter(CImageValue& value) { return FullFind(m_table, m_threshold, value) == kFullFindOk; }

int FullFind(const AlgorithmTable* table, double qualityThreshold, CImageValue& value)
{
    // Without a found iris, the whole frame is searched with no region.
    EyeImageInput input{value.grey.data, kFrameWidth, kFrameHeight, nullptr, kFramePixels};
    RoiRect region;
    if (value.irisFound) {
        // Example: irisX 100, irisY 90 and radius 50 give left 20, top 10, right 180 and bottom
        // 170, a 160 x 160 region; edges are clamped to 1 and to width or height minus 1.
        const int left = std::max(value.irisX - value.irisRadius - kFullFindMargin, 1);
        const int top = std::max(value.irisY - value.irisRadius - kFullFindMargin, 1);
        const int right = std::min(value.irisX + value.irisRadius + kFullFindMargin, kFrameWidth - 1);
        const int bottom = std::min(value.irisY + value.irisRadius + kFullFindMargin, kFrameHeight - 1);
        region = RoiRect{left, top, right - left, bottom - top};
        input.roi = &region;
    }
    TemplateBuffer match{value.matchTemplate.data, static_cast<std::int32_t>(value.matchTemplate.count)};
    EyeInfo eye;
    int extracted;
    if (value.enrolment) {
        if (!table || !table->generateTemplates) return kFullFindNoTemplate;
        TemplateBuffer enrol{value.enrolTemplate.data, static_cast<std::int32_t>(value.enrolTemplate.count)};
        extracted = table->generateTemplates(&input, &enrol, &match, &eye);
    } else {
        if (!table || !table->generateProbeTemplate) return kFullFindNoTemplate;
        extracted = table->generateProbeTemplate(&input, &match, &eye);
    }
    // Any non-zero extraction result fails before the value is touched.
    if (extracted != 0) return kFullFindNoTemplate;

    // The extractor's circles replace those recorded by eye location, and both found flags are set
    // whatever the circles' positions.
    value.pupilFound = 1;
    value.pupilX = eye.pupilX;
    value.pupilY = eye.pupilY;
    value.pupilRadius = eye.pupilRadius;
    value.irisFound = 1;
    value.irisX = eye.irisX;
    value.irisY = eye.irisY;
    value.irisRadius = eye.irisRadius;
    value.extracted = 1;
    value.usableIris = eye.usableIrisPercentage;

    const SelectionLimits& limits = LimitsFor(CurrentSelectionParams(), value.enrolment != 0);
    if (value.irisRadius <= limits.irisRadiusLower || value.irisRadius >= limits.irisRadiusUpper)
        return kFullFindNoTemplate;
    // Signed on purpose: an iris centre left of or above the pupil's passes.
    if (value.irisX - value.pupilX > value.pupilRadius || value.irisY - value.pupilY > value.pupilRadius)
        return kFullFindEyeCheck;
    // Only enrolment checks the usable-iris percentage; match capture skips it.
    if (value.enrolment && value.usableIris < qualityThreshold) return kFullFindEyeCheck;
    if (value.pupilRadius < limits.pupilRadiusMin || value.pupilRadius > limits.pupilRadiusMax)
        return kFullFindEyeCheck;
    return kFullFindOk;
}

}  // namespace Corvane
