// Records passed between the capture engine and the template code, and the template result codes.
#pragma once

#include <cstdint>

namespace Corvane {

// A byte buffer handed across the template entries. For an output, `length` is the capacity.
struct TemplateBuffer {
    std::uint8_t* data = nullptr;
    std::int32_t length = 0;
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
