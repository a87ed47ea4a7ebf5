/*
 * Turns an eye image into a written iris template, and locates pupil and iris circles, reporting
 * result codes instead of exceptions. PrepareTemplateBuffer writes a header into the caller's
 * buffer. ExtractTemplate reads that header back to learn the template type and writer settings,
 * segments and unwraps the image into a strip, encodes the strip at each shift of the type and
 * writes the payload over the same buffer. FindEyeCircles runs only the segmentation, placed by
 * the request's eye-check mode, seed circles and region. Both entries reset the caller's EyeInfo
 * first and catch every exception at their boundary.
 */
#include "template/extraction_entries.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include <vigra/stdimage.hxx>

#include "imaging/exceptions.h"
#include "imaging/round.h"
#include "segmentation/segmentation_entry.h"
#include "segmentation/segmentation_result.h"
#include "template/iris_code_encoder.h"
#include "template/template_payload.h"

namespace Corvane {

namespace {

// RunExtraction refuses an image of exactly this width and height with -8; every other size goes
// on to the segmentation.
constexpr int kRefusedInputWidth = 512;  // the size of a normalised strip is never an eye image
constexpr int kRefusedInputHeight = 72;

// Result of an exception that left the image, segmentation or template code.
int CodeOfCurrentException()
{
    // Must be called only inside a catch handler, because the bare throw rethrows the exception
    // being handled. std::invalid_argument and anything derived from it map to -8, and everything
    // else maps to -1.
    try {
        throw;
    } catch (const std::invalid_argument&) {
        return kTemplateBadSize;
    } catch (...) {
        return kTemplateFailed;
    }
}

// The request's image as a view; raises std::invalid_argument when the readable length is below its size.
CImageView ViewOf(const ExtractionRequest& request)
{
    const std::size_t area = CImageView::Area(request.width, request.height);
    // A length of 0 always passes this check. A non-zero length below the view's area throws,
    // which the entries report as -8.
    const std::size_t length = request.length == 0 ? area : request.length;
    if (length < area) throw std::invalid_argument("image shorter than its size");
    return CImageView(request.pixels, request.width, request.height, length);
}

// A double truncated toward zero, range-checked (CImageFilterError for NaN or out of range).
std::int32_t Truncated(double v) { return CheckedToInt(std::trunc(v)); }

// Fills the eye record from a segmentation result: found = iris and pupil found; centres truncated; radii
// the truncated constant terms of the contours.
void CopyEyeInfo(EyeInfo& eye, const CSegmentationResult& result)
{
    // found needs both circles, but callers copy the record when only the iris was found, so found
    // can be 0 beside real circle values.
    eye.found = (result.irisFound && result.pupilFound) ? 1 : 0;
    eye.pupilX = Truncated(result.pupilCentreX);
    eye.pupilY = Truncated(result.pupilCentreY);
    // The radius is the contour's constant term, truncated toward zero like the centres; for
    // example, 41.9 becomes 41.
    eye.pupilRadius = Truncated(result.pupilContour.FindHarmonic(0));
    eye.irisX = Truncated(result.irisCentreX);
    eye.irisY = Truncated(result.irisCentreY);
    eye.irisRadius = Truncated(result.irisContour.FindHarmonic(0));
}

// The shift list, order code and extra byte of the payload prepared in the buffer.
struct PreparedPayload {
    std::vector<int> shifts;
    TemplateWriterSettings settings;
};

PreparedPayload ReadPreparedHeader(const TemplateBuffer& buffer)
{
    // The header must fit before the loader reads from the raw pointer; a shorter buffer throws.
    if (buffer.length < static_cast<std::int32_t>(kTemplateHeaderBytes))
        throw TemplateIO::CTemplateIOError("template buffer shorter than its header");
    CTemplateLoader loader;
    loader.ReadFromMemory(buffer.data);
    CTemplateReader reader(loader);
    PreparedPayload prepared;
    // The type written by PrepareTemplateBuffer decides the shift list and so the number of
    // payload rows. An unknown type throws inside MakeShiftList.
    prepared.shifts = MakeShiftList(reader.TemplateType());
    prepared.settings.orderCode = reader.OrderCode();
    prepared.settings.extraByte = reader.ExtraByte();
    return prepared;
}

int RunExtraction(TemplateBuffer& buffer, EyeInfo& eye, const ExtractionRequest& request)
{
    try {
        // The header is read before the size check, so a buffer without a readable header fails
        // even for a 512 x 72 image.
        const PreparedPayload prepared = ReadPreparedHeader(buffer);
        if (request.width == kRefusedInputWidth && request.height == kRefusedInputHeight) return kTemplateBadSize;

        const CImageView view = ViewOf(request);
        vigra::BImage strip(kStripWidth, kStripHeight);
        CSegmentationResult result;
        CSegmentationRegion region{0, 0, 0, 0};
        // The region is taken only when its start is non-negative and both end words are positive.
        // Otherwise it stays all 0, which means the whole image.
        if (request.regionX0 >= 0 && request.regionY0 >= 0 && request.regionX1 > 0 && request.regionY1 > 0)
            region = CSegmentationRegion{request.regionX0, request.regionY0, request.regionX1, request.regionY1};
        result.mode = kSearchExtraction;

        double percentage = -1.0;
        if (!SegmentAndNormalise(strip, result, &percentage, view, request.deviceWord, request.cameraKindWord, region))
            return kTemplateNoEye;

        const StripView stripView{strip.data(), static_cast<int>(strip.width()), static_cast<int>(strip.height()),
                                  strip.width()};
        const CTemplateCode code = GenerateTemplate(stripView, prepared.shifts);
        WriteTemplate(prepared.settings, buffer.data, static_cast<std::size_t>(buffer.length), code);

        // The eye record is filled only after the payload was written, so an exception while
        // encoding or writing leaves the record in its reset state.
        if (result.irisFound) {
            CopyEyeInfo(eye, result);
            eye.usableIrisPercentage = percentage;
        }
        return kTemplateOk;
    } catch (...) {
        return CodeOfCurrentException();
    }
}

// Region and seed circles of an eye check by its mode (see FindEyeCircles); false when the region around
// the seed circle does not fit 32-bit values.
bool PlaceEyeCheck(const ExtractionRequest& request, CSegmentationResult& result, CSegmentationRegion& region)
{
    const int mode = request.eyeCheckMode;
    region = CSegmentationRegion{0, 0, 0, 0};
    // The seeded mode is tested first. It copies both seed circles as given and keeps the whole
    // image as region, whatever the other words hold.
    if (mode == kSearchEyeCheckSeeded) {
        result.seedPupilX = request.seedX;
        result.seedPupilY = request.seedY;
        result.seedPupilRadius = request.seedRadius;
        result.seedIrisX = request.secondSeedX;
        result.seedIrisY = request.secondSeedY;
        result.seedIrisRadius = request.secondSeedRadius;
    } else if (request.seedX > 0 && request.seedY > 0 && request.seedRadius > 0 && mode < kPackedEyeCheckModes) {
        const std::int64_t r = request.seedRadius;
        // The half size grows the radius by its remainder mod 16, and it is computed in 64 bits so
        // the corners can be range-checked. For example, radius 50 at seed (300, 200) gives h = 52
        // and the region (248, 148, 352, 252).
        const std::int64_t h = r + r % 16;
        const std::int64_t corners[4] = {request.seedX - h, request.seedY - h, request.seedX + h, request.seedY + h};
        for (std::int64_t v : corners)
            if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
                return false;
        region = CSegmentationRegion{static_cast<std::int32_t>(corners[0]), static_cast<std::int32_t>(corners[1]),
                                    static_cast<std::int32_t>(corners[2]), static_cast<std::int32_t>(corners[3])};
        // The seeds are given relative to the region's top-left corner, which puts both at the
        // region's centre, (52, 52) in that example, with the caller's radius.
        result.seedPupilX = result.seedIrisX = static_cast<std::int32_t>(h);
        result.seedPupilY = result.seedIrisY = static_cast<std::int32_t>(h);
        result.seedPupilRadius = result.seedIrisRadius = request.seedRadius;
    } else if (mode >= kPackedEyeCheckModes) {
        region = CSegmentationRegion{request.regionX0, request.regionY0, request.regionX1, request.regionY1};
    }
    result.mode = mode;
    return true;
}

int RunEyeCheck(EyeInfo& eye, const ExtractionRequest& request)
{
    try {
        const CImageView view = ViewOf(request);
        CSegmentationResult result;
        CSegmentationRegion region;
        if (!PlaceEyeCheck(request, result, region)) return kTemplateBadSize;
        // The percentage goes straight into the caller's record through the pointer; the circles
        // are copied only on success.
        if (!SegmentRoi(result, &eye.usableIrisPercentage, view, region)) return kTemplateNoEye;
        CopyEyeInfo(eye, result);
        return kTemplateOk;
    } catch (...) {
        return CodeOfCurrentException();
    }
}

}  // namespace

void ResetExtractionRequest(ExtractionRequest& request) { request = ExtractionRequest{}; }

void ResetEyeInfo(EyeInfo& eye) { eye = EyeInfo{}; }

bool ClipRoi(ExtractionRequest& request, const RoiRect& roi)
{
    // Summed in 64 bits so that a large width or height cannot wrap around before the frame test.
    const std::int64_t x1 = std::int64_t{roi.x} + roi.width;
    const std::int64_t y1 = std::int64_t{roi.y} + roi.height;
    request.eyeCheckMode = 0;
    // The end must lie strictly inside the frame: x 600 with width 40 gives 640 and is refused,
    // while width 39 is kept.
    if (roi.x >= 0 && roi.y >= 0 && x1 < kRoiFrameWidth && y1 < kRoiFrameHeight) {
        request.regionX0 = roi.x;
        request.regionY0 = roi.y;
        request.regionX1 = static_cast<std::int32_t>(x1);
        request.regionY1 = static_cast<std::int32_t>(y1);
        return true;
    }
    // A refused region is cleared to all 0, which the extraction reads as the whole image.
    request.regionX0 = request.regionY0 = request.regionX1 = request.regionY1 = 0;
    return false;
}

int PrepareTemplateBuffer(TemplateBuffer* buffer)
{
    // The header is written through the raw pointer, so the length must cover it before anything
    // is written.
    if (!buffer || !buffer->data || buffer->length < static_cast<std::int32_t>(kTemplateHeaderBytes))
        return kTemplateMissingArgument;
    try {
        if (!IsAllowedTemplateType(kMatchTemplateType)) return kTemplateTypeNotAllowed;
        WriteTemplateHeader(TemplateWriterSettings{}, buffer->data, kMatchTemplateType);
        return kTemplateOk;
    } catch (...) {
        return kTemplateFailed;
    }
}

int ExtractTemplate(TemplateBuffer* buffer, EyeInfo* eye, const ExtractionRequest* request)
{
    if (!buffer || !buffer->data || !request || !request->pixels || !eye) return kTemplateMissingArgument;
    // The record is reset before the run, so a failure before the eye is copied leaves both flags
    // 0 and every circle value -1.
    ResetEyeInfo(*eye);
    return RunExtraction(*buffer, *eye, *request);
}

int FindEyeCircles(EyeInfo* eye, const ExtractionRequest* request)
{
    if (!request || !request->pixels || !eye) return kTemplateMissingArgument;
    ResetEyeInfo(*eye);
    return RunEyeCheck(*eye, *request);
}

}  // namespace Corvane
