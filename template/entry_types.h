// Records passed between the capture engine and the template code, and the template result codes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane {

// A byte buffer handed across the template entries. For an output, `length` is the capacity.
struct TemplateBuffer {
    std::uint8_t* data = nullptr;
    std::int32_t length = 0;
};

// A region of an eye image: left, top, width and height in pixels.
struct RoiRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// An 8-bit grey eye image handed to the template entries: rows of `width` bytes without gaps.
// `length` is the number of bytes readable at `pixels`; 0 means exactly width x height. The eye check
// reads the reduced copies that the capture engine packs after a 640 x 480 image only within it.
struct EyeImageInput {
    const std::uint8_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    const RoiRect* roi = nullptr;  // null: the whole image
    std::size_t length = 0;
};

// What one extraction or eye check is asked to do. Cleared by ResetExtractionRequest before every use.
struct ExtractionRequest {
    std::int32_t deviceWord = 0;      // w0: 0 in every request the engine builds
    std::int32_t cameraKindWord = 0;  // w1: likewise 0
    std::int32_t width = 0;           // w2
    std::int32_t height = 0;          // w3
    const std::uint8_t* pixels = nullptr;  // w4
    std::int32_t seedX = 0;  // w5 to w7: first seed circle
    std::int32_t seedY = 0;
    std::int32_t seedRadius = 0;
    std::int32_t secondSeedX = 0;  // w8 to w10: second seed circle
    std::int32_t secondSeedY = 0;
    std::int32_t secondSeedRadius = 0;
    std::int32_t eyeCheckMode = 0;  // w11
    std::int32_t regionX0 = 0;      // w12 to w15: region; all 0 means the whole image
    std::int32_t regionY0 = 0;
    std::int32_t regionX1 = 0;
    std::int32_t regionY1 = 0;
    std::size_t length = 0;  // bytes readable at `pixels` (see EyeImageInput)
};

// Eye geometry of one extraction. `found` is byte 0 (pupil and iris found; after an eye check: pupil
// radius > 0); `irisFound` is byte 1 (set by the eye check when the iris circle is complete).
struct EyeInfo {
    std::uint8_t found = 0;
    std::uint8_t irisFound = 0;
    std::int32_t pupilX = -1;
    std::int32_t pupilY = -1;
    std::int32_t pupilRadius = -1;
    std::int32_t irisX = -1;
    std::int32_t irisY = -1;
    std::int32_t irisRadius = -1;
    double usableIrisPercentage = -1.0;
};

// An enrolment template split into an enciphered Ticket and Receipt.
struct SplitRecord {
    std::int32_t size = 20;  // at least 20
    TemplateBuffer* ticket = nullptr;
    TemplateBuffer* receipt = nullptr;
    std::int32_t turnMode = 1;    // 1 to 3
    std::int32_t splitIndex = 5;  // 1 to 5
};

// Outcome of a comparison of an enrolment template with a match template.
struct CompareResult {
    std::uint8_t matched = 0;
    double score = 0.0;
    double distance = 0.0;
    double maskedPercentage = 0.0;
};

// Raw measures of one template comparison.
struct MatchScores {
    double maskedPercentage = 100.0;
    double distance = 1.0;
    double normalisedDistance = 1.0;
};

// Modes of LocateEye (slot 12). The request's eye-check mode, which becomes the segmentation's search
// mode (ESearchMode), is the mode + kEyeCheckModeOffset.
enum LocateEyeMode : int {
    kLocateEyeFull = 0,            // pupil and iris
    kLocateEyePupilOnly = 1,       // ends at the first pupil found
    kLocateEyeAroundPupil = 2,     // around the pupil the caller's EyeInfo holds, seeded by it
    kLocateEyePacked = 10,         // as 0, on the engine's packed buffer (image, region, reduced copies)
    kLocateEyePackedPupilOnly = 11,
    kLocateEyePackedSeeded = 12,
};
constexpr int kEyeCheckModeOffset = 2;

// Eye-check modes of a request (w11) from this value on search the region w12 to w15 of a packed buffer.
constexpr std::int32_t kPackedEyeCheckModes = 10;

// Result codes of the template entries.
enum TemplateResult : int {
    kTemplateOk = 0,
    kTemplateFailed = -1,
    kTemplateMissingArgument = -3,
    kTemplateNoEye = -4,
    kTemplateTypeNotAllowed = -5,
    kTemplateBadSize = -8,
    kTemplateExtractionFailed = -201,
    kTemplateBadEnrolment = -204,
    kTemplateBadMatch = -205,
    kTemplateTicketCipherFailed = -220,
    kTemplateReceiptCipherFailed = -221,
    kTemplateCheckWordMismatch = -222,
    kTemplateBadDates = -223,
    kTemplateBadRebuiltPayload = -224,
    kTemplateBadTrailer = -225,
    kTemplateNoMatchResult = -300,
    kTemplateIdentical = -301,
    kTemplateStale = -303,
};

}  // namespace Corvane
