#include "template/algorithm_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "template/compare_entries.h"
#include "template/extraction_entries.h"
#include "template/template_payload.h"
#include "template/template_record.h"
#include "template/work_buffer.h"

namespace Corvane {

namespace {

constexpr int kMinEyeImageSide = 100;

// The middle row (shift 0) of a 13-row payload starts at 4 + 6 x 575 = 3454; the enrolment payload borrows
// the four bytes before it for its one-row header.
constexpr std::size_t kMiddleRowOffset = kTemplateHeaderBytes + 6 * kIrisCodeRowBytes;
constexpr std::size_t kEnrolPayloadOffset = kMiddleRowOffset - kTemplateHeaderBytes;
static_assert(kEnrolPayloadOffset == 3450, "the enrolment payload starts four bytes before row 6");
static_assert(kEnrolPayloadOffset + kEnrolPayloadBytes <= kMatchPayloadBytes, "the enrolment payload fits");

const AlgorithmTable kAlgorithmTable = {
    nullptr,                 // 0: reserved
    &GetEnrolTemplateSize,   // 1
    &GetProbeTemplateSize,   // 2
    nullptr,                 // 3: reserved
    nullptr,                 // 4: reserved
    nullptr,                 // 5
    nullptr,                 // 6
    nullptr,                 // 7
    nullptr,                 // 8
    &GenerateProbeTemplate,  // 9
    &GenerateTemplates,      // 10
    &VerifyTemplatePair,     // 11
    &LocateEye,              // 12
};

// Slot i sits at the i-th pointer of the table.
static_assert(sizeof(AlgorithmTable) == 13 * sizeof(void (*)()), "13 slots without gaps");
static_assert(offsetof(AlgorithmTable, generateProbeTemplate) == 9 * sizeof(void (*)()), "slot 9");
static_assert(offsetof(AlgorithmTable, locateEye) == 12 * sizeof(void (*)()), "slot 12");

// Bytes that the image promises to be readable; 0 when its size is not positive.
std::size_t ReadableLength(const EyeImageInput& image)
{
    if (image.width <= 0 || image.height <= 0) return 0;
    const std::size_t area = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    return image.length == 0 ? area : image.length;
}

// At least 100 x 100 pixels, all of them within the readable length.
bool IsAcceptedEyeImage(const EyeImageInput& image)
{
    if (image.width < kMinEyeImageSide || image.height < kMinEyeImageSide) return false;
    const std::size_t area = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    return ReadableLength(image) >= area;
}

bool HoldsAtLeast(const TemplateBuffer& buffer, std::size_t bytes)
{
    return buffer.length >= 0 && static_cast<std::size_t>(buffer.length) >= bytes;
}

// A cleared request carrying the image (w2 to w4 and the readable length).
ExtractionRequest RequestFor(const EyeImageInput& image)
{
    ExtractionRequest request;
    ResetExtractionRequest(request);
    request.width = image.width;
    request.height = image.height;
    request.pixels = image.pixels;
    request.length = ReadableLength(image);
    return request;
}

void ClearSeedCircles(ExtractionRequest& request)
{
    request.seedX = request.seedY = request.seedRadius = 0;
    request.secondSeedX = request.secondSeedY = request.secondSeedRadius = 0;
}

// The request of an extraction: the image, and its region when it has one.
ExtractionRequest ExtractionRequestFor(const EyeImageInput& image)
{
    ExtractionRequest request = RequestFor(image);
    if (image.roi) {
        ClipRoi(request, *image.roi);  // a refused region means the whole image
    } else {
        ClearSeedCircles(request);
        request.eyeCheckMode = 0;
    }
    return request;
}

// Prepares the 7536-byte work buffer and extracts a 13-row payload into it. Returns 0, -1 when the buffer
// could not be prepared, -201 when the extraction failed.
int ExtractMatchPayload(CWorkBuffer& work, EyeInfo& eye, const ExtractionRequest& request)
{
    TemplateBuffer buffer{work.data(), static_cast<std::int32_t>(work.size())};
    if (PrepareTemplateBuffer(&buffer) != kTemplateOk) return kTemplateFailed;
    if (ExtractTemplate(&buffer, &eye, &request) != kTemplateOk) return kTemplateExtractionFailed;
    return kTemplateOk;
}

int PackInto(const std::uint8_t* payload, std::size_t payloadLength, const EyeInfo& eye, TemplateBuffer& output,
             bool encipher)
{
    return PackRecord(payload, payloadLength, &eye, output.data, static_cast<std::size_t>(output.length), encipher);
}

// Packs the enrolment record (the shift-0 row under a one-row header borrowed from the end of row 5) and,
// only when that succeeded, the match record with row 5 restored. Returns 0 or -201.
int PackEnrolmentAndMatch(CWorkBuffer& work, const EyeInfo& eye, TemplateBuffer& enrolment, TemplateBuffer& match)
{
    std::uint8_t* enrolPayload = work.data() + kEnrolPayloadOffset;
    std::uint8_t saved[kTemplateHeaderBytes];
    std::memcpy(saved, enrolPayload, sizeof saved);
    std::memcpy(enrolPayload, kEnrolPayloadHeader, sizeof saved);
    const int enrolPacked = PackInto(enrolPayload, kEnrolPayloadBytes, eye, enrolment, false);
    std::memcpy(enrolPayload, saved, sizeof saved);
    if (enrolPacked != 0) return kTemplateExtractionFailed;
    if (PackInto(work.data(), kMatchPayloadBytes, eye, match, false) != 0) return kTemplateExtractionFailed;
    return kTemplateOk;
}

bool IsLocateEyeMode(int mode)
{
    return std::find(std::begin(kLocateEyeModes), std::end(kLocateEyeModes), mode) != std::end(kLocateEyeModes);
}

// The square around the pupil that `eye` holds, or false when it does not fit 32-bit values.
bool PupilSquare(const EyeInfo& eye, RoiRect& roi)
{
    const std::int64_t r = eye.pupilRadius;
    const std::int64_t values[3] = {std::int64_t{eye.pupilX} - r, std::int64_t{eye.pupilY} - r, 2 * r};
    for (std::int64_t v : values)
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            return false;
    roi = RoiRect{static_cast<std::int32_t>(values[0]), static_cast<std::int32_t>(values[1]),
                  static_cast<std::int32_t>(values[2]), static_cast<std::int32_t>(values[2])};
    return true;
}

// Extracts the match payload of the image into a work buffer cleared after use and hands it, with the eye
// geometry found, to `pack`, which returns the slot's result; the geometry is copied to `eye` (when
// given) once packing ran. Returns the extraction's code when it failed, and kTemplateFailed when the
// work buffer cannot be had.
template <class Pack>
int ExtractAndPack(const EyeImageInput& image, EyeInfo* eye, Pack pack)
{
    const ExtractionRequest request = ExtractionRequestFor(image);
    try {
        CWorkBuffer work(kMatchRecordBytes);
        EyeInfo found;
        ResetEyeInfo(found);
        const int extracted = ExtractMatchPayload(work, found, request);
        if (extracted != kTemplateOk) return extracted;
        const int packed = pack(work, found);
        if (eye) *eye = found;
        return packed;
    } catch (...) {  // only the work buffer's allocation can raise here
        return kTemplateFailed;
    }
}

// The caller's record after an eye check, before it is filled: both flags and the six circle values 0.
void ClearForEyeCheck(EyeInfo& eye)
{
    eye.found = eye.irisFound = 0;
    eye.pupilX = eye.pupilY = eye.pupilRadius = 0;
    eye.irisX = eye.irisY = eye.irisRadius = 0;
}

}  // namespace

const AlgorithmTable* GetAlgorithmTable() { return &kAlgorithmTable; }

int GetEnrolTemplateSize() { return static_cast<int>(kEnrolRecordBytes); }

int GetProbeTemplateSize() { return static_cast<int>(kMatchRecordBytes); }

int QueryProbeTemplateSize(const AlgorithmTable* table)
{
    if (!table || !table->getProbeTemplateSize) return kMissingSlot;
    return table->getProbeTemplateSize();
}

int QueryProbeTemplateSize() { return QueryProbeTemplateSize(GetAlgorithmTable()); }

int GenerateProbeTemplate(const EyeImageInput* image, TemplateBuffer* output, EyeInfo* eye)
{
    if (eye) ResetEyeInfo(*eye);
    if (!image || !image->pixels || !output || !output->data) return kTemplateMissingArgument;
    if (!IsAcceptedEyeImage(*image) || !HoldsAtLeast(*output, kMatchRecordBytes)) return kTemplateBadSize;

    return ExtractAndPack(*image, eye, [output](CWorkBuffer& work, const EyeInfo& found) {
        const int packed = PackInto(work.data(), kMatchPayloadBytes, found, *output, true);
        return packed == 0 ? kTemplateOk : kTemplateExtractionFailed;
    });
}

int GenerateTemplates(const EyeImageInput* image, TemplateBuffer* enrolment, TemplateBuffer* match, EyeInfo* eye)
{
    if (eye) ResetEyeInfo(*eye);
    if (!image || !image->pixels || !enrolment || !enrolment->data || !match || !match->data)
        return kTemplateMissingArgument;
    if (!IsAcceptedEyeImage(*image) || !HoldsAtLeast(*enrolment, kEnrolRecordBytes) ||
        !HoldsAtLeast(*match, kMatchRecordBytes))
        return kTemplateBadSize;

    return ExtractAndPack(*image, eye, [enrolment, match](CWorkBuffer& work, const EyeInfo& found) {
        return PackEnrolmentAndMatch(work, found, *enrolment, *match);
    });
}

int LocateEye(const EyeImageInput* image, EyeInfo* eye, int mode)
{
    if (!image || !image->pixels || !eye) return kTemplateMissingArgument;
    if (!IsAcceptedEyeImage(*image) || !IsLocateEyeMode(mode)) return kTemplateBadSize;

    ExtractionRequest request = RequestFor(*image);
    if (mode == kLocateEyeAroundPupil) {
        RoiRect square;
        if (!PupilSquare(*eye, square) || !ClipRoi(request, square)) return kTemplateBadSize;
    } else if (image->roi) {
        // The engine packs the reduced copies of its region after the image in modes 10 to 12; searching
        // the whole image instead would read them as copies of the whole image, so such a call is refused.
        if (!ClipRoi(request, *image->roi) && mode >= kLocateEyePacked) return kTemplateBadSize;
    }
    request.eyeCheckMode = mode + kEyeCheckModeOffset;
    if (request.eyeCheckMode > kPackedEyeCheckModes) ClearSeedCircles(request);

    EyeInfo found;
    const int located = FindEyeCircles(&found, &request);
    ClearForEyeCheck(*eye);
    if (located != kTemplateOk) return kTemplateFailed;

    eye->pupilX = found.pupilX;
    eye->pupilY = found.pupilY;
    eye->pupilRadius = found.pupilRadius;
    eye->irisX = found.irisX;
    eye->irisY = found.irisY;
    eye->irisRadius = found.irisRadius;
    eye->usableIrisPercentage = found.usableIrisPercentage;
    eye->found = found.pupilRadius > 0 ? 1 : 0;
    eye->irisFound = (found.irisX >= 1 && found.irisY >= 1 && found.irisRadius >= 1) ? 1 : 0;
    return kTemplateOk;
}

}  // namespace Corvane
