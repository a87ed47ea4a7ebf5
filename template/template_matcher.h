// Template matching: rotation search on code plane 2, four-plane distance and the match decision.
#pragma once

#include <cstddef>
#include <cstdint>

#include "template/entry_types.h"

namespace Corvane {

constexpr double kMatchDistanceLimit = 0.148;  // HD and normalised HD must stay below it
constexpr double kMaxMaskedPercentage = 40.0;
constexpr double kIdenticalDistance = 0.00001;

// What MatchWithShifts found; the defaults are the "no result" values.
struct MatchWithShiftsResult {
    std::uint8_t matched = 0;
    double maskedPercentage = 100.0;
    double distance = 1.0;
    double normalisedDistance = 1.0;
    int bestRow = -1;  // row of the set chosen by the rotation search, when there is a result
};

// Compares payload A (lengthA bytes) with payload B. The middle row of the payload with fewer rows is
// compared with every row of the other; the row with the lowest plane-2 disagreement is measured on all
// four planes. Gives no result (defaults) when a payload is shorter than a header (neither header is then
// read), a header is not valid, a payload is shorter than its header says, or no position is usable in both. Raises CTemplateError for a null payload.
// Allocates nothing.
MatchWithShiftsResult MatchWithShifts(const std::uint8_t* a, std::size_t lengthA, const std::uint8_t* b,
                                      std::size_t lengthB);

enum class MatchVerdict { Rejected, Identical, Matched };

struct MatchDecision {
    MatchVerdict verdict = MatchVerdict::Rejected;
    double score = 0.0;
};

// The decision on distance HD, masked percentage and normalised HD: rejected (score HD + 2.0) when
// HD >= 0.148, masked > 40.0 or nHD >= 0.148; else identical (score HD) when HD <= 0.00001; else
// matched (score nHD).
MatchDecision DecideMatch(double distance, double maskedPercentage, double normalisedDistance);

// Matches an enrolment payload with a match payload into `scores` (preset to masked 100, distance 1,
// normalised 1). Returns 0 with a result, -1 without one, -3 for a null argument. Never throws.
int MatchTemplates(MatchScores* scores, const std::uint8_t* enrolPayload, std::size_t enrolLength,
                   const std::uint8_t* matchPayload, std::size_t matchLength);

}  // namespace Corvane
